#include <gtest/gtest.h>

#include <stdexcept>

#include "formats/tiff/tiff_reader.h"
#include "tests/formats/rgba/reader_fixtures.h"

namespace {

using reader_test::Bytes;

Bytes fixture(const std::string& name) { return test_support::readBytes(reader_test::fixture("tiff", name)); }

platform::Raster decode(const Bytes& bytes) { return formats::tiff::decodeTiff(bytes); }

// ImageMagick's files of every layout and compression read as the source's pixels (JPEG
// and CMYK ones as tiff2rgba reads them), alpha over white, the first page of two, the
// rows stored bottom first turned upright (tests/data/tiff/make_fixtures.sh).
TEST(TiffReader, ImageMagickFilesReadAsTheirBmp) {
    reader_test::expectFixturesReadAsTheirBmp(
        decode, "tiff", "tif",
        {"rgb8", "rgb8_lzw", "rgb8_zip_tiled", "rgb8_planar", "rgb16", "grey8", "grey16", "palette", "bilevel",
         "rgba_unassociated", "rgba_associated", "orient_bottom_left", "two_pages", "jpeg", "cmyk"});
}

void put16le(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32le(Bytes& out, std::uint32_t value) {
    put16le(out, value & 0xFFFF);
    put16le(out, value >> 16);
}

// A little-endian TIFF of one uncompressed 8-bit RGB strip at offset 8 + 2 + 12 * 8 + 4,
// whose strip holds `stripBytes` bytes of the file (whatever the size declares).
Bytes stripTiff(std::uint32_t width, std::uint32_t height, std::uint32_t stripBytes) {
    Bytes file = {'I', 'I', 42, 0};
    put32le(file, 8);
    const std::uint32_t data = 8 + 2 + 12 * 9 + 4 + 6;
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const Entry entries[] = {
        {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, data - 6},
        {259, 3, 1, 1},     {262, 3, 1, 2},      {273, 4, 1, data},
        {277, 3, 1, 3},     {278, 4, 1, height}, {279, 4, 1, width * height * 3},
    };
    put16le(file, 9);
    for (const Entry& e : entries) {
        put16le(file, e.tag);
        put16le(file, e.type);
        put32le(file, e.count);
        put32le(file, e.value);
    }
    put32le(file, 0);
    for (int i = 0; i < 3; ++i) put16le(file, 8);  // bits per sample
    file.resize(file.size() + stripBytes, 0x80);
    return file;
}

TEST(TiffReader, BuiltFileReadsAsItsPixels) {
    const platform::Raster raster = decode(stripTiff(4, 3, 4 * 3 * 3));
    ASSERT_EQ(raster.width(), 4);
    EXPECT_EQ(raster.pixel(3, 2), platform::rgb(0x80, 0x80, 0x80));
}

// A file cut short reads the rows stored before the strip or row of tiles it cuts, as
// tiff2rgba gives them; the rest stay black, as in a BMP cut short. So does a strip
// whose compressed data ends early, and the rows behind it (tests/data/tiff/make_fixtures.sh).
TEST(TiffReader, DamagedFilesReadTheRowsBeforeTheDamage) {
    reader_test::expectFixturesReadAsTheirBmp(decode, "tiff", "tif",
                                              {"cut_strips", "cut_tiles", "short_strip", "cut_bottom_first"});
}

// One uncompressed strip of 1000 x 10, which libtiff reads a row at a time, cut after
// four rows and a half: four rows read, six black.
TEST(TiffReader, LongStripCutShortReadsItsWholeRows) {
    const platform::Raster raster = decode(stripTiff(1000, 10, 1000 * 3 * 4 + 1500));
    ASSERT_EQ(raster.width(), 1000);
    ASSERT_EQ(raster.height(), 10);
    for (const int y : {0, 3}) EXPECT_EQ(raster.pixel(999, y), platform::rgb(0x80, 0x80, 0x80)) << y;
    for (const int y : {4, 9}) EXPECT_EQ(raster.pixel(0, y), platform::rgb(0, 0, 0)) << y;
}

// The rows past a cut cost no memory: a file declaring 8000 x 8000 with one row of data
// reads in the budget of a hostile file.
TEST(TiffReader, RowsPastACutCostNoMemory) {
    const Bytes file = stripTiff(8000, 8000, 8000 * 3);
    const reader_test::Refusal read = reader_test::refusalInChild([&] {
        const platform::Raster raster = decode(file);
        if (raster.height() != 8000 || raster.pixel(0, 0) != platform::rgb(0x80, 0x80, 0x80) ||
            raster.pixel(0, 1) != platform::rgb(0, 0, 0))
            throw std::runtime_error("not the rows of the file");
    });
    EXPECT_EQ(read.message, "(no failure)");
    EXPECT_GE(read.grewKb, 0);
    EXPECT_LE(read.grewKb, reader_test::kHostileBudgetKb);
}

TEST(TiffReader, RefusalsNameWhatIsWrong) {
    const Bytes lzw = fixture("rgb8_lzw.tif");
    const std::vector<reader_test::HostileCase> cases = {
        {"empty", {}, "TIFF image is not valid (picture: Cannot read TIFF header)"},
        {"another format",
         {'B', 'M', 1, 2, 3, 4, 5, 6},
         "TIFF image is not valid (picture: Not a TIFF or MDI file, bad magic number 19778 (0x4d42))"},
        {"header only", reader_test::cut(lzw, 8),
         "TIFF image is not valid (TIFFFetchDirectory: Can not read TIFF directory count)"},
        // No row is there: nothing to show (tiffcp refuses them as well).
        {"strip cut short", stripTiff(4, 3, 10),
         "TIFF image is not valid (TIFFFillStrip: Read error on strip 0; got 10 bytes, expected 36)"},
        {"cut inside the first of its strips", fixture("cut_first_strip.tif"),
         "TIFF image is not valid (TIFFFillStrip: Read error on strip 0; got 322 bytes, expected 645)"},
        // Strips past 8 KiB are read a few rows at a time, so only the rows that came are decoded.
        {"declares 40000 x 40000 with 36 bytes", stripTiff(40000, 40000, 36),
         "TIFF image is not valid (TIFFFillStrip: Read error on strip 0; got 36 bytes, expected 120000)"},
        {"declares more than the machine holds", stripTiff(500000, 500000, 36), "Cannot allocate memory"},
    };
    reader_test::expectRefusals(decode, cases);
}

TEST(TiffReader, PixelLimitIsCheckedBeforeDecoding) {
    EXPECT_EQ(test_support::failureOf([] { formats::tiff::decodeTiff(fixture("rgb8.tif"), 53 * 40); }),
              "TIFF image is too large (53 x 41 pixels)");
    EXPECT_EQ(formats::tiff::decodeTiff(fixture("rgb8.tif"), 53 * 41).height(), 41);
}

}  // namespace
