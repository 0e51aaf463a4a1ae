#include <gtest/gtest.h>

#include "formats/gif/gif_reader.h"
#include "tests/formats/rgba/reader_fixtures.h"

namespace {

using reader_test::Bytes;

Bytes fixture(const std::string& name) { return test_support::readBytes(reader_test::fixture("gif", name)); }

platform::Raster decode(const Bytes& bytes) { return formats::gif::decodeGif(bytes); }

// ImageMagick's files read as their first frame on the canvas over white: interlaced,
// two colours, a transparent colour, the first of two frames, a frame inside a larger
// canvas (tests/data/gif/make_fixtures.sh).
TEST(GifReader, ImageMagickFilesReadAsTheirBmp) {
    reader_test::expectFixturesReadAsTheirBmp(decode, "gif", "gif",
                                              {"plain", "interlaced", "two_colours", "transparent", "animated", "offset"});
}

void put16le(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A GIF89a of a canvas with a 2-colour table (black, red) and one frame of the given
// extent whose LZW data is `data` (a code size byte, then sub-blocks), or no frame.
Bytes gifFile(int canvasWidth, int canvasHeight, int frameWidth, int frameHeight, const Bytes& data, bool frame = true) {
    Bytes file = {'G', 'I', 'F', '8', '9', 'a'};
    put16le(file, static_cast<std::uint32_t>(canvasWidth));
    put16le(file, static_cast<std::uint32_t>(canvasHeight));
    file.insert(file.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0, 0});  // global table of 2 entries
    if (frame) {
        file.push_back(0x2C);
        put16le(file, 0);
        put16le(file, 0);
        put16le(file, static_cast<std::uint32_t>(frameWidth));
        put16le(file, static_cast<std::uint32_t>(frameHeight));
        file.push_back(0);
        file.insert(file.end(), data.begin(), data.end());
    }
    file.push_back(0x3B);
    return file;
}

// LZW with a code size of 2 for a 2 x 2 frame of index 1: clear (4), 1, 1, 1, 1, end (5),
// three-bit codes packed from the low bit.
const Bytes kRedSquare = {2, 2, 0x8C, 0x2D, 0x00};

TEST(GifReader, BuiltFileReadsAsItsPixels) {
    const platform::Raster raster = decode(gifFile(3, 2, 2, 2, kRedSquare));
    ASSERT_EQ(raster.width(), 3);
    EXPECT_EQ(raster.pixel(1, 1), platform::rgb(255, 0, 0));
    EXPECT_EQ(raster.pixel(2, 0), platform::kWhite) << "the canvas outside the frame";
}

TEST(GifReader, RefusalsNameWhatIsWrong) {
    const Bytes plain = fixture("plain.gif");
    const std::vector<reader_test::HostileCase> cases = {
        {"empty", {}, "GIF image is not valid (Failed to read from given file)"},
        {"another format", {'B', 'M', 1, 2, 3, 4, 5, 6}, "GIF image is not valid (Data is not in GIF format)"},
        {"screen without its colour table", reader_test::cut(plain, 13),
         "GIF image is not valid (No screen descriptor detected)"},
        {"no frame", gifFile(3, 2, 0, 0, {}, false), "GIF image is not valid (the file holds no picture)"},
        {"cut in the frame", reader_test::cut(plain, plain.size() / 2),
         "GIF image is not valid (Failed to read from given file)"},
        // Found by fuzzing: a canvas and frame 0 pixels wide made a raster without pixels,
        // whose rows were then filled through a null pointer.
        {"no width", gifFile(0, 57, 0, 2, kRedSquare), "GIF image is not valid (the picture has no pixels)"},
        {"no width, as the fuzzer found it", fixture("fuzz-no-width.gif"), "GIF image is not valid (the picture has no pixels)"},
        {"frame of 65535 x 65535 with 4 bytes", gifFile(1, 1, 65535, 65535, kRedSquare),
         "GIF image is not valid (Image is defective, decoding aborted)"},
    };
    reader_test::expectRefusals(decode, cases);
}

TEST(GifReader, PixelLimitIsCheckedBeforeDecoding) {
    EXPECT_EQ(test_support::failureOf([] { formats::gif::decodeGif(gifFile(65535, 65535, 2, 2, kRedSquare), 1 << 30); }),
              "GIF image is too large (65535 x 65535 pixels)");
    EXPECT_EQ(formats::gif::decodeGif(fixture("plain.gif"), 59 * 43).height(), 43);
}

}  // namespace
