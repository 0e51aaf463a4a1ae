/*
 * Checks PNG decoding and encoding against known pixels and known refusal messages. Fixture files
 * are decoded whole and compared with a BMP; the row reader is then compared with that whole
 * decode, so its check rests on the first one. Other files are assembled in memory: blackPng joins
 * ihdr, deflated and chunk, and tests damage or cut its result or append chunks of their own. The
 * writer is checked by reading its output back with the same decoder.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "formats/png/png_reader.h"
#include "formats/png/png_writer.h"
#include "platform/error.h"
#include "tests/formats/rgba/reader_fixtures.h"

namespace {

using reader_test::Bytes;
using reader_test::expectSamePixels;

std::filesystem::path fixture(const std::string& name) { return reader_test::fixture("png", name); }

platform::Raster decode(const Bytes& bytes) { return formats::png::decodePng(bytes); }

// Every colour type and bit depth ImageMagick writes reads as the same pixels as the
// 24-bit BMP of its source (tests/data/png/make_fixtures.sh): palette and grey expanded,
// 16-bit samples rounded, interlaced files whole, alpha and tRNS over white.
TEST(PngReader, FilesOfEveryColourTypeReadAsTheirBmp) {
    reader_test::expectFixturesReadAsTheirBmp(decode, "png", "png",
                                              {"rgb8", "rgb16", "rgb8_interlaced", "grey8", "grey16", "grey4", "grey1",
                                               "palette8", "rgba8", "rgba16", "rgba8_interlaced", "grey_alpha8", "palette_trns"});
}

// ---- Files built byte by byte, for the refusals -----------------------------------

void put32be(Bytes& out, std::uint32_t value) {
    // Most significant byte first: 0x01020304 goes out as 1, 2, 3, 4. The shift must be signed,
    // since the loop ends when it drops from 0 to -8.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32be(out, static_cast<std::uint32_t>(data.size()));
    // The checksum runs over type and data but not the length, so its start is marked after the
    // length is written. It is an offset rather than a pointer because the inserts can reallocate
    // the buffer.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32be(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth = 8, std::uint8_t colorType = 2) {
    Bytes data;
    put32be(data, width);
    put32be(data, height);
    // Thirteen bytes in all. Colour type 2 is RGB, and the three zeros are the compression, filter
    // and interlace methods, so built files are not interlaced.
    data.insert(data.end(), {depth, colorType, 0, 0, 0});
    return data;
}

Bytes deflated(const Bytes& raw) {
    // compressBound gives the largest size the output can need; compress2 then overwrites size
    // with the bytes used, and the buffer is trimmed to that.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// An RGB file of width x height whose rows (filter byte 0, then the samples) are all zero.
Bytes blackPng(std::uint32_t width, std::uint32_t height, std::size_t rowsInData) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(file, "IHDR", ihdr(width, height));
    // The row count is separate from the height so that a file can declare more rows than it
    // brings. A row is one filter byte and three bytes a pixel: 16 bytes at width 5, so 64 for
    // four rows.
    chunk(file, "IDAT", deflated(Bytes(rowsInData * (1 + std::size_t{width} * 3), 0)));
    chunk(file, "IEND", {});
    return file;
}

TEST(PngReader, BuiltFileReadsAsItsPixels) {
    const platform::Raster raster = formats::png::decodePng(blackPng(5, 4, 4));
    ASSERT_EQ(raster.width(), 5);
    ASSERT_EQ(raster.height(), 4);
    EXPECT_EQ(raster.pixel(4, 3), platform::kBlack);
}

TEST(PngReader, RefusalsNameWhatIsWrong) {
    Bytes badCrc = blackPng(5, 4, 4);
    // Offset 19 lies past the signature and the chunk's length and type, at the low byte of the
    // width. 5 becomes 4, still a legal width, so only the checksum is left to object to.
    badCrc[8 + 8 + 3] ^= 1;  // a byte of IHDR's width
    Bytes zeroWidth = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(zeroWidth, "IHDR", ihdr(0, 4));
    Bytes badDepth = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(badDepth, "IHDR", ihdr(4, 4, 3, 2));
    const Bytes whole = blackPng(5, 4, 4);
    // Forty bytes are the signature (8), the whole IHDR chunk (25) and 7 of the 8 bytes of IDAT's
    // length and type.
    const Bytes cut(whole.begin(), whole.begin() + 40);
    const std::vector<reader_test::HostileCase> cases = {
        {"empty", {}, "PNG image is not valid (not a PNG file)"},
        {"another format", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, "PNG image is not valid (not a PNG file)"},
        {"signature alone",
         {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
         "PNG image is not valid (the file ends before the picture does)"},
        {"IHDR checksum", badCrc, "PNG image is not valid (IHDR: CRC error)"},
        {"zero width", zeroWidth, "PNG image is not valid (Invalid IHDR data)"},
        {"bit depth 3", badDepth, "PNG image is not valid (Invalid IHDR data)"},
        {"cut in the pixel data", cut, "PNG image is not valid (the file ends before the picture does)"},
        {"rows missing", blackPng(5, 4, 2), "PNG image is not valid (Not enough image data)"},
        {"side past 2^24", blackPng(1u << 25, 1, 0), "PNG image is not valid (Invalid IHDR data)"},
        {"declares 40000 x 40000, brings 2 rows", blackPng(40000, 40000, 2), "PNG image is not valid (Not enough image data)"},
    };
    // Each case runs in a child process whose resident memory may grow by 64 MB at most. The 40000
    // x 40000 picture would fill 4.8 GB at three bytes a pixel, so touching all of it fails the
    // case even with the right message.
    reader_test::expectRefusals(decode, cases);
}

// A few hundred bytes that declare 2^24 x 2^24 pixels ask for 800 TB: refused before
// any pixel memory is asked for, with the system's word for it.
TEST(PngReader, ADeclaredSizeNoMachineHoldsIsRefusedAtOnce) {
    EXPECT_EQ(test_support::failureOf([] { formats::png::decodePng(blackPng(1u << 24, 1u << 24, 0)); }),
              "Cannot allocate memory");
    // The limit counts pixels and is inclusive: 59,700 refuses this picture of 60,000, while
    // exactly 60,000 below lets it through.
    EXPECT_EQ(test_support::failureOf([] { formats::png::decodePng(blackPng(300, 200, 200), 300 * 199); }),
              "PNG image is too large (300 x 200 pixels)");
    EXPECT_NO_THROW(formats::png::decodePng(blackPng(300, 200, 200), 300 * 200));
}

// The rows of a file, read `step` at a time through the row reader, into a raster of the
// reader's own; an interlaced file gives no row reader.
platform::Raster decodeInRows(const Bytes& bytes, int step) {
    const std::unique_ptr<formats::RowReader> rows = formats::png::openPngRows(bytes);
    if (!rows) throw platform::Error("no rows");
    platform::Raster raster = rows->start();
    EXPECT_EQ(raster.width(), rows->width());
    for (int y = 0; y < rows->height();) {
        // A step may exceed the rows left, so readRows has to stop at the last row itself, and y
        // moves by what it returned, not by step.
        const int got = rows->readRows(raster.scanLine(y), raster.stride(), step);
        // Without this, a reader that gives no rows would keep the loop from ending.
        if (got <= 0) throw platform::Error("the rows ended early");
        EXPECT_LE(got, step);
        y += got;
    }
    // Once the rows are through, another call has to report 0 rather than fail or start again.
    EXPECT_EQ(rows->readRows(raster.scanLine(0), raster.stride(), step), 0);
    return raster;
}

TEST(PngRowReader, GivesTheWholeDecodesPixelsAndNoneForInterlacedFiles) {
    for (const char* name :
         {"rgb8", "rgb16", "grey8", "grey16", "grey4", "grey1", "palette8", "rgba8", "rgba16", "grey_alpha8", "palette_trns"})
        for (const int step : {1, 7, 1000}) {
            SCOPED_TRACE(std::string(name) + " step " + std::to_string(step));
            const Bytes bytes = test_support::readBytes(fixture(std::string(name) + ".png"));
            expectSamePixels(decodeInRows(bytes, step), decode(bytes), name);
        }
    // Interlacing spreads a picture over seven passes, so finished rows do not arrive one after
    // another from the top.
    for (const char* name : {"rgb8_interlaced", "rgba8_interlaced"})
        EXPECT_EQ(formats::png::openPngRows(test_support::readBytes(fixture(std::string(name) + ".png"))), nullptr) << name;
}

TEST(PngRowReader, RefusesWhatTheWholeDecodeRefusesWithItsMessage) {
    const Bytes whole = blackPng(5, 4, 4);
    const std::vector<reader_test::HostileCase> cases = {
        {"empty", {}, "PNG image is not valid (not a PNG file)"},
        {"cut in the pixel data", Bytes(whole.begin(), whole.begin() + 40),
         "PNG image is not valid (the file ends before the picture does)"},
        {"rows missing", blackPng(5, 4, 2), "PNG image is not valid (Not enough image data)"},
        {"declares 40000 x 40000, brings 2 rows", blackPng(40000, 40000, 2), "PNG image is not valid (Not enough image data)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test_support::failureOf([&] { decode(c.file); }), c.message) << c.what;
        EXPECT_EQ(test_support::failureOf([&] { decodeInRows(c.file, 16); }), c.message) << c.what;
    }
}

// Metadata chunks are skipped unread: a compressed text of 64 MB and a thousand small
// ones cost nothing and change nothing.
TEST(PngReader, MetadataChunksAreSkippedUnread) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(file, "IHDR", ihdr(3, 2));
    Bytes bomb = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes packed = deflated(Bytes(64u << 20, 'a'));
    bomb.insert(bomb.end(), packed.begin(), packed.end());
    chunk(file, "zTXt", bomb);
    for (int i = 0; i < 1000; ++i) chunk(file, "tEXt", {'k', 0, 'v'});
    // Each row is ten bytes, a filter byte and three RGB pixels, so the second row starts at index
    // 10. Those two bytes need resetting, as 0x40 is no valid filter type.
    Bytes rows(2 * (1 + 3 * 3), 0x40);
    rows[0] = rows[10] = 0;  // each row's filter byte: none
    chunk(file, "IDAT", deflated(rows));
    chunk(file, "IEND", {});
    const platform::Raster raster = formats::png::decodePng(file);
    EXPECT_EQ(raster.pixel(2, 1), platform::rgb(0x40, 0x40, 0x40));
}

TEST(PngWriter, WrittenFilesReadBackAsTheRaster) {
    const platform::Raster source = formats::bmp::readBmpFile(fixture("rgb8.bmp").string());
    for (const int level : {formats::png::kFastLevel, 9}) {
        const Bytes file = formats::png::encodePng(source, level);
        expectSamePixels(formats::png::decodePng(file), source, "level " + std::to_string(level));
    }
    // Another layout is written as its colours.
    platform::Raster indexed(platform::PixelLayout::indexed(8, {platform::rgb(1, 2, 3), platform::rgb(250, 128, 7)}));
    indexed.setWidth(3);
    indexed.setHeight(2);
    // Both colours are palette entries, so they can be stored exactly, and the two pixels are
    // opposite corners of the 3 x 2 picture.
    indexed.setPixel(0, 0, platform::rgb(1, 2, 3));
    indexed.setPixel(2, 1, platform::rgb(250, 128, 7));
    const platform::Raster read = formats::png::decodePng(formats::png::encodePng(indexed));
    EXPECT_EQ(read.pixel(0, 0), platform::rgb(1, 2, 3));
    EXPECT_EQ(read.pixel(2, 1), platform::rgb(250, 128, 7));
}

TEST(PngWriter, AnEmptyPictureIsRefused) {
    EXPECT_EQ(test_support::failureOf([] { formats::png::encodePng(test_support::solidRaster(0, 0, platform::kBlack)); }),
              "PNG image cannot be written (Invalid IHDR data)");
}

}  // namespace
