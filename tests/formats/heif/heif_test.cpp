#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string_view>

#include "formats/heif/heif_signature.h"
#include "formats/heif/libheif/heif_reader.h"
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

// Sides that are no multiple of the codec's blocks (HEVC codes 84 x 62 as 88 x 64, and
// heif-enc's grid of one tile cuts it to the picture; 33 x 17 is one tile of 64 x 64),
// and crops, quarter turns and mirrors added to such files' boxes: each reads at the size
// heif-convert shows, as its pixels (tests/data/heif/make_fixtures.sh).
TEST(HeifReader, OddSizesAndTransformedPicturesReadAsHeifConvertShowsThem) {
    for (const char* ext : {"heic", "avif"})
        for (const char* stem : {"84x62", "33x17", "crop", "crop_turn_mirror", "turn3_mirror1", "crop_past_edge"}) {
            const std::string name = std::string(ext) + "_" + stem;
            reader_test::expectSamePixels(decode(fixture(name + "." + ext)),
                                          formats::bmp::readBmpFile(reader_test::fixture("heif", name + ".bmp").string()), name);
        }
}

// A grid of one 200 x 64 tile holding a canvas of 60 x 30, as encoders that code in large
// tiles leave small pictures: the tile, decoded whole, overhangs the canvas by more than
// a coding block.
TEST(HeifReader, GridWhoseTileOverhangsItsCanvasReadsAsHeifConvertShowsIt) {
    reader_test::expectSamePixels(decode(fixture("grid_large_tile.heic")),
                                  formats::bmp::readBmpFile(reader_test::fixture("heif", "grid_large_tile.bmp").string()),
                                  "grid_large_tile");
}

// 64-bit FNV-1a over the rows' red, green and blue bytes.
std::uint64_t pixelDigest(const platform::Raster& raster) {
    std::uint64_t digest = 0xcbf29ce484222325;
    for (int y = 0; y < raster.height(); ++y) {
        const std::uint8_t* row = raster.constScanLine(y);
        for (std::size_t i = 0; i < static_cast<std::size_t>(raster.width()) * 3; ++i) digest = (digest ^ row[i]) * 0x100000001b3;
    }
    return digest;
}

// The large odd size of the report (HEVC codes 1001 x 700 as 1008 x 704), whose pixels
// are kept as a digest of heif-convert's (digests.tsv).
TEST(HeifReader, LargeOddSizesReadAsHeifConvertShowsThem) {
    std::ifstream table(reader_test::fixture("heif", "digests.tsv"));
    std::string line;
    std::getline(table, line);  // the columns' names
    int rows = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string file, digest;
        int width = 0, height = 0;
        fields >> file >> width >> height >> digest;
        const platform::Raster picture = decode(fixture(file));
        EXPECT_EQ(picture.width(), width) << file;
        EXPECT_EQ(picture.height(), height) << file;
        EXPECT_EQ(pixelDigest(picture), std::stoull(digest, nullptr, 16)) << file;
        ++rows;
    }
    EXPECT_EQ(rows, 2);
}

// The file with every picture size box (ispe) declaring width x height.
Bytes declaring(Bytes file, std::uint32_t width, std::uint32_t height) {
    static constexpr std::string_view kIspe = "ispe";
    for (auto at = std::search(file.begin(), file.end(), kIspe.begin(), kIspe.end()); at != file.end();
         at = std::search(at + 4, file.end(), kIspe.begin(), kIspe.end())) {
        auto field = at + 8;  // behind the version and flags
        for (const std::uint32_t value : {width, height})
            for (int shift = 24; shift >= 0; shift -= 8) *field++ = static_cast<std::uint8_t>(value >> shift);
    }
    return file;
}

TEST(HeifReader, RefusalsNameWhatIsWrong) {
    const Bytes heic = fixture("heic_q90.heic");
    const std::vector<reader_test::HostileCase> cases = {
        {"empty", {}, "HEIF image is not valid (Invalid input: No 'ftyp' box)"},
        {"another format", {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "HEIF image is not valid (Invalid input: No 'ftyp' box)"},
        {"boxes cut short", reader_test::cut(heic, 200), "HEIF image is not valid (Invalid input: No 'meta' box)"},
        {"picture data cut short", reader_test::cut(heic, heic.size() - 500),
         "HEIF image is not valid (Invalid input: Unexpected end of file: Extent in iloc box references data outside of "
         "file bounds (points to file position 465))"},
        // Found by fuzzing (its own file): libdav1d refuses the AV1 data, and leaks 40 bytes.
        {"AV1 data the decoder refuses", fixture("fuzz-dav1d-leak.avif"),
         "HEIF image is not valid (Decoder plugin generated an error: Unspecified)"},
        // Found by fuzzing: a grid of one 64 x 48 tile composing 25455 x 27762 pixels, which
        // libheif allocated (4 GB) before the size was compared with the picture's.
        {"a grid larger than its picture", fixture("fuzz-grid-canvas.heic"),
         "HEIF image is not valid (its tiles compose 25455 x 27762 pixels, more than the picture's 64 x 48)"},
        {"declares 30000 x 30000 for a picture of 64 x 48", declaring(heic, 30000, 30000),
         "HEIF image is not valid (the decoded picture has another size)"},
    };
    reader_test::expectRefusals(decode, cases);
}

// The same file with the grid's size mended to the picture's: a grid that fits reads.
TEST(HeifReader, GridAsLargeAsItsPictureReads) {
    const platform::Raster picture = decode(fixture("grid_one_tile.heic"));
    EXPECT_EQ(picture.width(), 64);
    EXPECT_EQ(picture.height(), 48);
}

TEST(HeifReader, PixelLimitIsCheckedBeforeDecoding) {
    EXPECT_EQ(test_support::failureOf([] { formats::heif::decodeHeif(fixture("heic_q50.heic"), 64 * 47); }),
              "HEIF image is too large (64 x 48 pixels)");
    EXPECT_EQ(formats::heif::decodeHeif(fixture("avif_q60.avif"), 64 * 48).height(), 48);
    // A cropped picture counts as large as it is shown (37 x 30 of a stored 84 x 62).
    EXPECT_EQ(test_support::failureOf([] { formats::heif::decodeHeif(fixture("heic_crop.heic"), 37 * 29); }),
              "HEIF image is too large (37 x 30 pixels)");
    EXPECT_EQ(formats::heif::decodeHeif(fixture("heic_crop.heic"), 37 * 30).width(), 37);
}

TEST(HeifReader, TellsItsFilesByTheirFirstBytes) {
    EXPECT_TRUE(formats::heif::looksLikeHeif(fixture("heic_q50.heic")));
    EXPECT_TRUE(formats::heif::looksLikeHeif(fixture("avif_q60.avif")));
    EXPECT_FALSE(formats::heif::looksLikeHeif(fixture("heic_q50.bmp")));
}

}  // namespace
