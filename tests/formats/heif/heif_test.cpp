#include <gtest/gtest.h>

#include "formats/heif/heif_reader.h"
#include "tests/formats/rgba/reader_fixtures.h"

namespace {

using reader_test::Bytes;

Bytes fixture(const std::string& name) { return test_support::readBytes(reader_test::fixture("heif", name)); }

platform::Raster decode(const Bytes& bytes) { return formats::heif::decodeHeif(bytes); }

// heif-enc's HEIC and AVIF files at several qualities, lossless, with alpha and with 10
// bits a sample read as libheif's heif-convert decodes them, alpha over white; an Exif
// orientation tag is not applied (tests/data/heif/make_fixtures.sh).
TEST(HeifReader, HeifEncFilesReadAsHeifConvertDecodesThem) {
    for (const char* name : {"heic_q50.heic", "heic_q90.heic", "heic_lossless.heic", "heic_alpha.heic", "heic_10bit.heic",
                             "avif_q60.avif", "avif_alpha.avif", "exif_orientation_6.heic"}) {
        const std::string file = name;
        const std::string stem = file.substr(0, file.find('.'));
        reader_test::expectSamePixels(decode(fixture(file)),
                                      formats::bmp::readBmpFile(reader_test::fixture("heif", stem + ".bmp").string()), file);
    }
}

TEST(HeifReader, RefusalsNameWhatIsWrong) {
    const Bytes heic = fixture("heic_q90.heic");
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "HEIF image is not valid (Invalid input: No 'ftyp' box)"},
        {"another format", {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "HEIF image is not valid (Invalid input: No 'ftyp' box)"},
        {"boxes cut short", reader_test::cut(heic, 200), "HEIF image is not valid (Invalid input: No 'meta' box)"},
        {"picture data cut short", reader_test::cut(heic, heic.size() - 500),
         "HEIF image is not valid (Invalid input: Unexpected end of file: Extent in iloc box references data outside of "
         "file bounds (points to file position 465))"},
    };
    for (const Case& c : cases) EXPECT_EQ(test_support::failureOf([&] { decode(c.file); }), c.message) << c.what;
}

TEST(HeifReader, PixelLimitIsCheckedBeforeDecoding) {
    EXPECT_EQ(test_support::failureOf([] { formats::heif::decodeHeif(fixture("heic_q50.heic"), 64 * 47); }),
              "HEIF image is too large (64 x 48 pixels)");
    EXPECT_EQ(formats::heif::decodeHeif(fixture("avif_q60.avif"), 64 * 48).height(), 48);
}

TEST(HeifReader, TellsItsFilesByTheirFirstBytes) {
    EXPECT_TRUE(formats::heif::looksLikeHeif(fixture("heic_q50.heic")));
    EXPECT_TRUE(formats::heif::looksLikeHeif(fixture("avif_q60.avif")));
    EXPECT_FALSE(formats::heif::looksLikeHeif(fixture("heic_q50.bmp")));
}

}  // namespace
