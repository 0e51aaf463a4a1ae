#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "formats/netpbm/netpbm_reader.h"
#include "platform/error.h"
#include "tests/formats/rgba/reader_fixtures.h"

namespace {

using reader_test::Bytes;
using reader_test::expectSamePixels;

Bytes fixture(const std::string& name) { return test_support::readBytes(reader_test::fixture("netpbm", name)); }
platform::Raster expected(const std::string& name) {
    return formats::bmp::readBmpFile(reader_test::fixture("netpbm", name + ".bmp").string());
}

platform::Raster decode(const Bytes& bytes) { return formats::netpbm::decodeNetpbm(bytes); }

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The raster of a fixture, without its header.
Bytes rasterOf(const Bytes& file, std::size_t headerBytes) {
    return Bytes(file.begin() + static_cast<long>(headerBytes), file.end());
}

// netpbm's own files of every kind read as netpbm scales them to 255 (pamdepth), and as
// ImageMagick reads them; with alpha, as ImageMagick lays them over white
// (tests/data/netpbm/make_fixtures.sh). The widths are odd, so PBM rows end inside a byte.
TEST(NetpbmReader, NetpbmFilesOfEveryKindReadAsTheirBmp) {
    reader_test::expectFixturesReadAsTheirBmp(
        decode, "netpbm", "ppm", {"rgb_raw", "rgb_plain", "rgb_maxval1000", "rgb_maxval1000_plain", "rgb_maxval65535"});
    reader_test::expectFixturesReadAsTheirBmp(
        decode, "netpbm", "pgm",
        {"grey_raw", "grey_plain", "grey_maxval1", "grey_maxval3", "grey_maxval300", "grey_maxval65535"});
    reader_test::expectFixturesReadAsTheirBmp(decode, "netpbm", "pbm", {"bits_raw", "bits_plain"});
    reader_test::expectFixturesReadAsTheirBmp(decode, "netpbm", "pam",
                                              {"rgb", "grey", "bits", "rgb_alpha", "rgb_alpha16", "grey_alpha", "bits_alpha"});
}

// Headers as people and other programs write them: comments anywhere before the raster
// (one may end the header in place of its last white space), any white space, CR line ends.
TEST(NetpbmReader, CommentsAndWhiteSpaceInTheHeaderAreSkipped) {
    const Bytes raw = rasterOf(fixture("rgb_raw.ppm"), std::string("P6\n61 47\n255\n").size());
    const Bytes plain = rasterOf(fixture("grey_plain.pgm"), std::string("P2\n61 47\n255\n").size());
    struct Case {
        const char* what;
        Bytes file;
        const char* like;
    };
    const std::vector<Case> cases = {
        {"comment lines", text("P6\n# made by hand\n# and again\n61 47\n255\n") + raw, "rgb_raw"},
        {"comments between the numbers", text("P6 #a\n61#b\n 47 #c\n255\n") + raw, "rgb_raw"},
        {"a comment ends the header", text("P6\n61 47\n255# last\n") + raw, "rgb_raw"},
        {"tabs and CR line ends", text("P6\r\n61\t47\r\n255\r") + raw, "rgb_raw"},
        {"one line, spaces", text("P6 61 47 255 ") + raw, "rgb_raw"},
        {"plain raster with comments", text("P2\n61 47\n255\n# before\n") + plain + text("# after\n"), "grey_plain"},
    };
    for (const Case& c : cases) expectSamePixels(decode(c.file), expected(c.like), c.what);

    const Bytes pam = fixture("rgb_alpha.pam");
    const std::string header = "P7\nWIDTH 61\nHEIGHT 47\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    const Bytes samples = rasterOf(pam, header.size());
    const Bytes reordered =
        text("P7\n# comment\n\n  HEIGHT 47  \nWIDTH\t61\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n") + samples;
    expectSamePixels(decode(reordered), expected("rgb_alpha"), "PAM lines in another order");
}

// Only the first picture of a file is read; what follows it is not looked at.
TEST(NetpbmReader, OnlyTheFirstPictureOfAFileIsRead) {
    expectSamePixels(decode(fixture("rgb_raw.ppm") + fixture("grey_raw.pgm")), expected("rgb_raw"), "two pictures");
    expectSamePixels(decode(fixture("rgb_alpha.pam") + text("garbage")), expected("rgb_alpha"), "bytes after");
}

// The scaling to 8 bits at the edges: maxval 1 and 2, the last one-byte maxval (255) and
// the first two-byte one (256), and 65535 whose samples are big-endian.
TEST(NetpbmReader, SamplesAreScaledToEightBitsRoundedToNearest) {
    struct Case {
        const char* what;
        Bytes file;
        std::vector<std::uint8_t> levels;  // the grey of each pixel of the one row
    };
    const std::vector<Case> cases = {
        {"maxval 1", text("P5 2 1 1\n") + Bytes{0, 1}, {0, 255}},
        {"maxval 2", text("P5 3 1 2\n") + Bytes{0, 1, 2}, {0, 128, 255}},
        {"maxval 255, one byte", text("P5 3 1 255\n") + Bytes{0, 127, 255}, {0, 127, 255}},
        {"maxval 256, two bytes", text("P5 3 1 256\n") + Bytes{0, 128, 0, 255, 1, 0}, {128, 254, 255}},
        {"maxval 65535, big-endian", text("P5 3 1 65535\n") + Bytes{0x80, 0x7F, 0x7F, 0x80, 0xFF, 0xFF}, {128, 127, 255}},
        {"plain maxval 65535", text("P2 3 1 65535\n32895 32896 0"), {128, 128, 0}},
        {"PBM: 1 is black", text("P1 3 1\n101"), {0, 255, 0}},
        {"PAM BLACKANDWHITE: 1 is white",
         text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n") + Bytes{1, 0},
         {255, 0}},
        {"PAM half transparent black over white",
         text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n") +
             Bytes{0, 0, 0x80, 0x80, 0xFF, 0xFF, 0, 0},
         {127, 255}},
    };
    for (const Case& c : cases) {
        const platform::Raster raster = decode(c.file);
        ASSERT_EQ(raster.width(), static_cast<int>(c.levels.size())) << c.what;
        ASSERT_EQ(raster.height(), 1) << c.what;
        for (std::size_t x = 0; x < c.levels.size(); ++x) {
            const std::uint8_t v = c.levels[x];
            EXPECT_EQ(raster.pixel(static_cast<int>(x), 0), platform::rgb(v, v, v)) << c.what << " at " << x;
        }
    }
}

// A raster cut short reads as far as it goes, as a BMP file does: every pixel whose
// samples are all there as in the whole file, the rest black; the size stays declared.
TEST(NetpbmReader, ACutRasterIsReadAsFarAsItGoes) {
    struct Case {
        const char* file;
        std::size_t header;
        std::size_t bytesAPixel;  // 0: plain, cut after a whole number of samples below
    };
    const std::vector<Case> cases = {
        {"rgb_raw.ppm", 13, 3},
        {"rgb_maxval65535.ppm", 15, 6},
        {"rgb_alpha.pam", std::string("P7\nWIDTH 61\nHEIGHT 47\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n").size(), 4},
        {"grey_raw.pgm", 13, 1},
    };
    for (const Case& c : cases) {
        const Bytes whole = fixture(c.file);
        const std::string stem = std::string(c.file).substr(0, std::string(c.file).find('.'));
        const platform::Raster full = expected(stem);
        // At the raster's start, after a pixel, in the middle of a row; each also inside the next pixel.
        for (const std::size_t pixels : {std::size_t{0}, std::size_t{1}, std::size_t{61 * 20 + 7}}) {
            for (const std::size_t extra : {std::size_t{0}, c.bytesAPixel - 1}) {
                const Bytes cut = reader_test::cut(whole, c.header + pixels * c.bytesAPixel + extra);
                const platform::Raster read = decode(cut);
                ASSERT_EQ(read.width(), 61);
                ASSERT_EQ(read.height(), 47);
                for (std::size_t i = 0; i < 61 * 47; ++i) {
                    const int x = static_cast<int>(i % 61);
                    const int y = static_cast<int>(i / 61);
                    const platform::Color want = i < pixels ? full.pixel(x, y) : platform::kBlack;
                    ASSERT_EQ(read.pixel(x, y), want)
                        << c.file << " cut after " << pixels << " pixels + " << extra << " at " << x << "," << y;
                }
            }
        }
    }
    // Plain and PBM rasters the same way: the first row's samples, then nothing.
    const Bytes plain = text("P2 3 2 255\n10 20 30 40 5");
    const platform::Raster read = decode(plain);
    EXPECT_EQ(read.pixel(2, 0), platform::rgb(30, 30, 30));
    EXPECT_EQ(read.pixel(0, 1), platform::rgb(40, 40, 40));
    EXPECT_EQ(read.pixel(1, 1), platform::rgb(5, 5, 5));  // the last number as the bytes give it
    EXPECT_EQ(read.pixel(2, 1), platform::kBlack);
    const platform::Raster bits = decode(text("P4 9 2\n") + Bytes{0x00, 0x00, 0x00});
    EXPECT_EQ(bits.pixel(8, 0), platform::kWhite);  // in the row's second byte
    EXPECT_EQ(bits.pixel(0, 1), platform::kWhite);
    EXPECT_EQ(bits.pixel(8, 1), platform::kBlack);  // that byte is missing
}

// Every refusal names what is wrong, before any pixel memory is asked for.
TEST(NetpbmReader, RefusalsNameWhatIsWrong) {
    const std::string rgb = "TUPLTYPE RGB\nENDHDR\n";
    const auto pam = [](const std::string& lines) { return text("P7\n" + lines); };
    const std::vector<reader_test::HostileCase> cases = {
        {"empty", {}, "Netpbm image is not valid (not a Netpbm file)"},
        {"another format", text("BM\0\0\0\0"), "Netpbm image is not valid (not a Netpbm file)"},
        {"P8", text("P8\n1 1\n"), "Netpbm image is not valid (not a Netpbm file)"},
        {"no white space after the magic number", text("P61 1 255\n\x01\x02\x03"),
         "Netpbm image is not valid (not a Netpbm file)"},
        {"magic alone", text("P6"), "PPM image is not valid (the file ends in its header)"},
        {"width alone", text("P6\n61"), "PPM image is not valid (the file ends in its header)"},
        {"no white space after the maxval", text("P6\n61 47\n255"), "PPM image is not valid (the file ends in its header)"},
        {"a comment to the end", text("P5 1 1 255# and nothing"), "PGM image is not valid (the file ends in its header)"},
        {"width not a number", text("P6\nx 47 255\n"), "PPM image is not valid (the width is not a number)"},
        {"negative height", text("P6\n61 -47 255\n"), "PPM image is not valid (the height is not a number)"},
        {"junk after the maxval", text("P5\n61 47 25x\n"), "PGM image is not valid (the maximum value is not a number)"},
        {"PBM height not a number", text("P4 8 y\n"), "PBM image is not valid (the height is not a number)"},
        {"maxval 0", text("P6\n61 47 0\n"), "PPM image is not valid (the maximum value 0 is outside 1 to 65535)"},
        {"maxval 65536", text("P3\n61 47 65536\n"), "PPM image is not valid (the maximum value 65536 is outside 1 to 65535)"},
        {"width 2^32", text("P6\n4294967296 1 255\n"), "PPM image is not valid (a number in the header is too large)"},
        {"width of 30 digits", text("P5 999999999999999999999999999999 1 255\n"),
         "PGM image is not valid (a number in the header is too large)"},
        {"width 0", text("P6\n0 47 255\n"), "PPM image is not valid (the picture has no pixels)"},
        {"height 0", text("P1 5 0\n"), "PBM image is not valid (the picture has no pixels)"},
        {"sides past what a raster holds", text("P6\n4294967295 4294967295 255\n"),
         "PPM image is too large (4294967295 x 4294967295 pixels)"},
        {"raw sample over the maxval", text("P5\n2 1\n10\n") + Bytes{5, 11},
         "PGM image is not valid (a sample is over the maximum value)"},
        {"two-byte sample over the maxval", text("P6\n1 1\n1000\n") + Bytes{0, 0, 0x03, 0xE9, 0, 0},
         "PPM image is not valid (a sample is over the maximum value)"},
        {"plain sample over the maxval", text("P2\n2 1\n10\n5 11\n"),
         "PGM image is not valid (a sample is over the maximum value)"},
        {"plain sample of 30 digits", text("P3 1 1 65535 1 999999999999999999999999999999 1"),
         "PPM image is not valid (a sample is over the maximum value)"},
        {"plain sample not a number", text("P2\n2 1\n10\n5 x\n"), "PGM image is not valid (a sample is not a number)"},
        {"plain bit not 0 or 1", text("P1\n2 1\n0 2\n"), "PBM image is not valid (a sample is not 0 or 1)"},
        {"PAM without ENDHDR", pam("WIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n" + std::string("TUPLTYPE RGB\n")),
         "PAM image is not valid (the file ends in its header)"},
        {"PAM ENDHDR without its line end", pam("WIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR"),
         "PAM image is not valid (the file ends in its header)"},
        {"PAM without WIDTH", pam("HEIGHT 1\nDEPTH 3\nMAXVAL 255\n" + rgb), "PAM image is not valid (the header has no WIDTH)"},
        {"PAM without MAXVAL", pam("WIDTH 2\nHEIGHT 1\nDEPTH 3\n" + rgb), "PAM image is not valid (the header has no MAXVAL)"},
        {"PAM WIDTH not a number", pam("WIDTH two\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n" + rgb),
         "PAM image is not valid (WIDTH is not a number)"},
        {"PAM WIDTH with more after it", pam("WIDTH 2 3\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n" + rgb),
         "PAM image is not valid (WIDTH is not a number)"},
        {"PAM DEPTH 2^32", pam("WIDTH 2\nHEIGHT 1\nDEPTH 4294967296\nMAXVAL 255\n" + rgb),
         "PAM image is not valid (a number in the header is too large)"},
        {"PAM MAXVAL 0", pam("WIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 0\n" + rgb),
         "PAM image is not valid (MAXVAL 0 is outside 1 to 65535)"},
        {"PAM tuple type not read", pam("WIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n"),
         "PAM image is not valid (tuple type CMYK is not supported)"},
        {"PAM tuple type of binary bytes", pam("WIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE \x01\x02\nENDHDR\n"),
         "PAM image is not valid (tuple type is not supported)"},
        {"PAM tuple type of two lines, joined by a space",
         pam("WIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nTUPLTYPE ALPHA\nENDHDR\n"),
         "PAM image is not valid (tuple type RGB ALPHA is not supported)"},
        {"PAM DEPTH against its tuple type", pam("WIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\n" + rgb),
         "PAM image is not valid (DEPTH 4 does not match tuple type RGB)"},
        {"PAM DEPTH 2 without a tuple type", pam("WIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n"),
         "PAM image is not valid (the header has no TUPLTYPE)"},
        {"PAM unknown line", pam("WIDTH 2\nHEIGHT 1\nFOO 1\n"), "PAM image is not valid (unknown header line FOO)"},
        {"an XV thumbnail", text("P7 332\n#XVVERSION:Version 2.28\n#END_OF_COMMENTS\n48 40 255\n"),
         "PAM image is not valid (unknown header line 332)"},
        {"PAM sample over the maxval", pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 7\nENDHDR\n") + Bytes{8},
         "PAM image is not valid (a sample is over the maximum value)"},
    };
    reader_test::expectRefusals(decode, cases);
}

// A few bytes that declare a huge picture: past the caller's limit or the machine's
// memory refused at once; one the memory holds read as far as its bytes go, the pages
// its data never reaches costing nothing.
TEST(NetpbmReader, HugeDeclaredSizesCostOnlyWhatTheirBytesFill) {
    EXPECT_EQ(test_support::failureOf([] { decode(text("P4 16777216 16777216\n")); }), "Cannot allocate memory");
    EXPECT_EQ(test_support::failureOf([] { decode(text("P7\nWIDTH 536870911\nHEIGHT 536870911\nDEPTH 1\nMAXVAL 1\nENDHDR\n")); }),
              "Cannot allocate memory");
    EXPECT_EQ(test_support::failureOf([] { decode(text("P6 536870912 1 255\n")); }),
              "PPM image is too large (536870912 x 1 pixels)");
    const Bytes small = text("P5 300 200 255\n") + Bytes(300 * 200, 7);
    EXPECT_EQ(test_support::failureOf([&] { formats::netpbm::decodeNetpbm(small, 300 * 199); }),
              "PGM image is too large (300 x 200 pixels)");
    EXPECT_NO_THROW(formats::netpbm::decodeNetpbm(small, 300 * 200));

    // A row as wide as a raster may be, and a tall picture, each brought a few bytes.
    for (const std::string header : {"P6 100000000 1 255\n", "P6 20000 20000 255\n", "P3 20000 20000 255\n"}) {
        const Bytes file = text(header) + (header[1] == '3' ? text("1 2 3") : Bytes{1, 2, 3});
        const reader_test::Refusal read = reader_test::refusalInChild([&] {
            const platform::Raster raster = decode(file);
            if (raster.pixel(0, 0) != platform::rgb(1, 2, 3) || raster.pixel(1, 0) != platform::kBlack)
                throw platform::Error("wrong pixels");
        });
        EXPECT_EQ(read.message, "(no failure)") << header;
        EXPECT_GE(read.grewKb, 0) << header;
        EXPECT_LE(read.grewKb, reader_test::kHostileBudgetKb) << header << ": resident memory grew by " << read.grewKb << " KB";
    }
}

TEST(NetpbmReader, TheSizeIsReadFromTheHeaderAlone) {
    struct Case {
        const char* what;
        Bytes file;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> size;
    };
    const std::vector<Case> cases = {
        {"PPM header without its raster", text("P6\n# c\n61 47\n255\n"), std::pair{61, 47}},
        {"PBM", text("P4 9 2\n"), std::pair{9, 2}},
        {"plain PGM", text("P2 3 5 65535\n"), std::pair{3, 5}},
        {"PAM", text("P7\nHEIGHT 5\nWIDTH 3\nDEPTH 2\nMAXVAL 3\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"), std::pair{3, 5}},
        {"sides past a raster's", text("P6 4294967295 4294967295 255\n"), std::pair{4294967295u, 4294967295u}},
        {"a side of 0", text("P5 0 4 255\n"), std::pair{0, 4}},
        {"cut in the header", text("P6\n61 47"), std::nullopt},
        {"a bad maxval", text("P6\n61 47 0\n"), std::nullopt},
        {"a PAM of a tuple type not read", text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n"),
         std::nullopt},
        {"not Netpbm", text("GIF89a"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto size = formats::netpbm::readNetpbmSize(c.file);
        ASSERT_EQ(size.has_value(), c.size.has_value()) << c.what;
        if (!size) continue;
        EXPECT_EQ(size->width, c.size->first) << c.what;
        EXPECT_EQ(size->height, c.size->second) << c.what;
    }
    EXPECT_EQ(formats::netpbm::readNetpbmSize(fixture("rgb_alpha16.pam"))->width, 61u);
}

TEST(NetpbmReader, TheMagicNumberAndItsWhiteSpaceTellTheFormat) {
    for (const char* yes : {"P1\n", "P2 ", "P3\t", "P4\r", "P5#", "P6\n", "P7\n"})
        EXPECT_TRUE(formats::netpbm::looksLikeNetpbm(text(yes))) << yes;
    for (const char* no : {"", "P", "P6", "P0\n", "P8\n", "p6\n", "P6x", "P66", "BM\n"})
        EXPECT_FALSE(formats::netpbm::looksLikeNetpbm(text(no))) << no;
}

}  // namespace
