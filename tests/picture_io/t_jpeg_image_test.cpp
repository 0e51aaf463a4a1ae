/*
 * Decodes JPEG files through TJPEGImage and compares the drawn pixels, row by row, with those of a
 * reference decoder built on libjpeg. The flow under test has two stages: opening reads the header
 * and gives the size, and the first drawing decodes the whole picture into a raster that later
 * drawings reuse. Errors divide the same way, into those thrown by the constructor and those
 * thrown by the first drawing, which are reported once while any decoded rows are kept. Damaged
 * input is made by cutting good files or patching their markers, and the reference decodes the
 * same bytes to supply the expected result.
 */
#include "picture_io/t_jpeg_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/error.h"
#include "platform/scaled_draw.h"
#include "tests/formats/jpeg/jpeg_decode_reference.h"
#include "tests/support/test_support.h"

namespace {

using picture_io::TJPEGImage;
using platform::Raster;
using platform::Rect;

std::vector<std::uint8_t> dataFile(const std::string& name) {
    return test_support::readBytes(test_support::sourceDir() / "tests/data/jpeg" / name);
}

Rect wholeOf(const platform::Graphic& graphic) { return {0, 0, graphic.width(), graphic.height()}; }

// Draws a picture at its own size onto a background of one colour.
Raster drawn(TJPEGImage& picture, platform::Color background = platform::rgb(1, 2, 3)) {
    // The picture is not const because its first drawing decodes it. A decoding error leaves this
    // function as an exception, so a test that expects one calls failureOf first. The unusual
    // default background makes pixels that were not painted stand out.
    Raster target = test_support::solidRaster(picture.width(), picture.height(), background);
    picture.draw(target, wholeOf(picture));
    return target;
}

// Counts as a drawing: it uses up an error that is reported once, and a later call may then return
// an empty string. The small target is enough because the error comes from decoding, not from the
// size drawn.
std::string failureOf(TJPEGImage& picture) {
    Raster target = test_support::solidRaster(4, 4, platform::kWhite);
    try {
        picture.draw(target, Rect{0, 0, 4, 4});
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "";
}

// Constructs and draws nothing, so a message here comes from opening alone.
std::string openFailureOf(std::vector<std::uint8_t> bytes) {
    try {
        TJPEGImage picture(std::move(bytes));
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "";
}

std::string jpegError(int code) { return "JPEG error #" + std::to_string(code); }

// The reference's samples as the 24-bit colours a drawing must give, row y.
std::vector<std::uint8_t> expectedRow(const jpeg_reference::Decoded& reference, int y) {
    std::vector<std::uint8_t> row;
    const std::size_t rowBytes = static_cast<std::size_t>(reference.width) * static_cast<std::size_t>(reference.components);
    const std::uint8_t* samples = reference.samples.data() + static_cast<std::size_t>(y) * rowBytes;
    // Three-component samples are the colours themselves. For a picture 227 pixels wide a row has
    // 681 bytes, and row 2 starts at byte 1362.
    if (reference.components == 3) return {samples, samples + rowBytes};
    // Gray samples are indices into the reference's map; the level found there is repeated for
    // red, green and blue.
    for (int x = 0; x < reference.width; ++x) row.insert(row.end(), 3, reference.grayMap.at(samples[x]));
    return row;
}

// Every row of the drawing equals libjpeg's own output; reports the first differing row.
void expectEqualsReference(const Raster& target, const jpeg_reference::Decoded& reference) {
    // A failed ASSERT leaves just this helper and the calling test goes on. The size is checked
    // first because the rows below are read by the reference's dimensions.
    ASSERT_EQ(target.width(), reference.width);
    ASSERT_EQ(target.height(), reference.height);
    for (int y = 0; y < reference.height; ++y) {
        const std::vector<std::uint8_t> expected = expectedRow(reference, y);
        const std::vector<std::uint8_t> actual(target.constScanLine(y), target.constScanLine(y) + expected.size());
        ASSERT_EQ(actual, expected) << "row " << y;
    }
}

std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> bytes, std::size_t size) {
    // Meant for sizes up to that of the input; a larger one would append zero bytes instead of
    // cutting.
    bytes.resize(size);
    return bytes;
}

// Where the first marker with the given code stands (its 0xFF), or the size.
std::size_t findMarker(const std::vector<std::uint8_t>& bytes, std::uint8_t code, std::size_t from = 0) {
    // Stops one byte early because a marker has two. Within compressed data JPEG writes a zero
    // after each 0xFF byte, so scan data does not pass for a marker of another code. A result
    // equal to the size means none was found.
    for (std::size_t i = from; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
    return bytes.size();
}

// ---- pixels equal to libjpeg's own decode with the same settings ----

struct ColourCase {
    const char* name;
    bool shared;  // from the shared test files rather than the project's copies
};

// Shown by name: printed as raw bytes the padding after `shared` would be read uninitialised.
void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class ColourPictureTest : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourPictureTest, DecodesToLibjpegsPixels) {
    const ColourCase& c = GetParam();
    std::vector<std::uint8_t> bytes;
    if (c.shared) {
        REQUIRE_TESTDATA();
        bytes = test_support::readBytes(test_support::testdataDir() / "jpeg" / c.name);
    } else {
        bytes = dataFile(c.name);
    }
    const jpeg_reference::Decoded reference = jpeg_reference::decode(bytes);
    // The reference has to succeed with three components first, since gray pictures take the
    // indexed path tested further down.
    ASSERT_EQ(reference.errorCode, 0);
    ASSERT_EQ(reference.components, 3);

    TJPEGImage picture(bytes);
    EXPECT_EQ(picture.width(), reference.width);
    EXPECT_EQ(picture.height(), reference.height);
    expectEqualsReference(drawn(picture), reference);
    // Checked after drawing, because the raster is not filled before that.
    EXPECT_EQ(picture.decodedRaster().format(), platform::PixelFormat::Rgb24);
}

INSTANTIATE_TEST_SUITE_P(Files, ColourPictureTest,
                         testing::Values(ColourCase{"testorig.jpg", false}, ColourCase{"testimgp.jpg", false},
                                         ColourCase{"libjpeg-turbo/testimgari.jpg", true}, ColourCase{"pillow/hopper.jpg", true},
                                         ColourCase{"pillow/pil_sample_rgb.jpg", true},
                                         ColourCase{"pillow/hopper_16bit_qtables.jpg", true},
                                         ColourCase{"pillow/junk_jpeg_header.jpg", true}),
                         [](const testing::TestParamInfo<ColourCase>& param) {
                             // Test names must be unique and consist of letters, digits and
                             // underscores. The index makes them unique and other characters
                             // become underscores, as in 0_testorig_jpg.
                             std::string name = std::to_string(param.index) + "_";
                             for (const char* p = param.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(TJPEGImage, ProgressivePictureShowsOnlyTheFinishedPictureAndSmoothsMissingCoefficients) {
    const std::vector<std::uint8_t> progressive = dataFile("testimgp.jpg");
    ASSERT_LT(findMarker(progressive, 0xC2), progressive.size());  // start of frame, progressive

    TJPEGImage picture(progressive);
    expectEqualsReference(drawn(picture), jpeg_reference::decode(progressive));
    // Cut before a later scan, the picture is made from the coefficients that arrived,
    // the missing ones estimated by block smoothing.
    std::vector<std::size_t> scanStarts;
    // Collects the start-of-scan markers. Searching on from at + 2 steps over the marker just
    // found; from at it would be found again without end.
    for (std::size_t at = findMarker(progressive, 0xDA); at < progressive.size(); at = findMarker(progressive, 0xDA, at + 2))
        scanStarts.push_back(at);
    ASSERT_GE(scanStarts.size(), 4u);
    // A cut at the second scan's start keeps the first scan alone, and each later cut keeps more.
    // The first start is left out because no picture data would remain.
    for (const std::size_t size : {scanStarts[1], scanStarts[2], scanStarts[3], scanStarts.back()}) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        const std::vector<std::uint8_t> bytes = truncated(progressive, size);
        TJPEGImage cut(bytes);
        expectEqualsReference(drawn(cut), jpeg_reference::decode(bytes));
    }
}

TEST(TJPEGImage, FloatDecodeOfTestorigMatchesTheSuitesReferenceWhenTheLibraryTakesTheSamePath) {
    REQUIRE_TESTDATA();
    // testimgflt.ppm is the suite's float-IDCT decode of testorig.jpg; float results may
    // differ between SIMD paths, so it is compared only when libjpeg here agrees with it.
    const auto ppm = test_support::readBytes(test_support::testdataDir() / "jpeg/libjpeg-turbo/testimgflt.ppm");
    const jpeg_reference::Decoded reference = jpeg_reference::decode(dataFile("testorig.jpg"));
    // Counts bytes, not pixels: 227 * 149 * 3 = 101469 for this file. The last that many bytes of
    // the PPM are its samples, so its text header needs no parsing.
    const std::size_t pixels = reference.samples.size();
    ASSERT_GE(ppm.size(), pixels);
    const std::vector<std::uint8_t> ppmPixels(ppm.end() - static_cast<std::ptrdiff_t>(pixels), ppm.end());
    if (ppmPixels != reference.samples) GTEST_SKIP() << "this libjpeg's float IDCT takes another path than the suite's";
    TJPEGImage picture(dataFile("testorig.jpg"));
    const Raster target = drawn(picture);
    for (int y = 0; y < target.height(); ++y)
        ASSERT_TRUE(std::equal(target.constScanLine(y), target.constScanLine(y) + target.width() * 3,
                               ppmPixels.begin() + static_cast<std::ptrdiff_t>(y) * target.width() * 3))
            << "row " << y;
}

// ---- grayscale through the 236-level quantizer ----

TEST(TJPEGImage, GrayPictureTakesEveryGrayFromThe236LevelMapDithered) {
    const std::vector<std::uint8_t> bytes = dataFile("testimggray.jpg");
    TJPEGImage picture(bytes);
    const Raster target = drawn(picture);

    const Raster& decoded = picture.decodedRaster();
    // Gray pictures stay as palette indices in the raster, unlike the colour ones, which are held
    // as Rgb24.
    ASSERT_EQ(decoded.format(), platform::PixelFormat::Indexed8);
    EXPECT_EQ(picture.pixelsAsDrawn(), nullptr);  // drawing turns indices into grays
    ASSERT_EQ(decoded.layout().colorTable.size(), 236u);
    // libjpeg's one-pass quantizer spreads 236 levels evenly over 0..255, rounding.
    std::set<int> levels;
    for (int j = 0; j < 236; ++j) {
        // Level j is j * 255 / 235 rounded to the nearest integer, the added 117 being half the
        // divisor. Level 1 gives 372 / 235 = 1, level 118 gives 30207 / 235 = 128 and level 235
        // gives 60042 / 235 = 255.
        const int v = (j * 255 + 235 / 2) / 235;
        levels.insert(v);
        EXPECT_EQ(decoded.layout().colorTable[static_cast<std::size_t>(j)], platform::rgb(v, v, v)) << j;
    }

    std::set<int> seen;
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const std::uint8_t* p = target.constScanLine(y) + x * 3;
            // Once the three channels are known to be equal, the red one can stand for the gray in
            // the lookup below.
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
            ASSERT_TRUE(levels.count(p[0])) << "gray " << int{p[0]} << " is not a map level";
            seen.insert(p[0]);
        }
    EXPECT_GT(seen.size(), 100u);  // a photograph: dithering uses many levels, never all 256

    const jpeg_reference::Decoded reference = jpeg_reference::decode(bytes);
    // Membership in the map does not prove the dithering right; this comparison pins the exact
    // level at each position.
    expectEqualsReference(target, reference);
    // libjpeg's two-pass quantizer serves three components only: for gray the setting
    // changes nothing.
    EXPECT_EQ(jpeg_reference::decode(bytes, false, false).samples, reference.samples);
}

// ---- decoding once, drawing many times ----

TEST(TJPEGImage, SizeComesFromTheHeaderAndDecodingWaitsForTheFirstDrawing) {
    const std::vector<std::uint8_t> bytes = dataFile("testorig.jpg");
    TJPEGImage picture(bytes);
    // Available although nothing has been decoded, as the check of decoded() below confirms.
    EXPECT_EQ(picture.width(), 227);
    EXPECT_EQ(picture.height(), 149);
    EXPECT_FALSE(picture.decoded());
    EXPECT_FALSE(picture.paintsEveryPixel());  // the first drawing may still fail
    EXPECT_EQ(picture.pixelsAsDrawn(), nullptr);
    EXPECT_EQ(picture.fileBytes(), bytes);

    const Raster first = drawn(picture);
    ASSERT_TRUE(picture.decoded());
    EXPECT_TRUE(picture.paintsEveryPixel());
    // For a colour picture the raster is handed out itself, not a copy: its pixels are already
    // those a drawing gives.
    EXPECT_EQ(picture.pixelsAsDrawn(), &picture.decodedRaster());
    // Remembers where the pixels are stored. A second decode would give equal pixels, so comparing
    // contents alone could not tell whether the raster was reused.
    const std::uint8_t* pixels = picture.decodedRaster().constBits();
    // The different background has a purpose too: a pixel left unpainted would differ between the
    // two drawings.
    const Raster second = drawn(picture, platform::kWhite);
    EXPECT_EQ(picture.decodedRaster().constBits(), pixels);  // the same raster, not a new decode
    for (int y = 0; y < first.height(); ++y)
        ASSERT_TRUE(std::equal(first.constScanLine(y), first.constScanLine(y) + first.width() * 3, second.constScanLine(y)));
    // The file's bytes must still be there, unchanged, after decoding.
    EXPECT_EQ(picture.fileBytes(), bytes);
}

TEST(TJPEGImage, DrawingIntoAnotherSizeScalesTheDecodedRasterByNearestNeighbour) {
    TJPEGImage picture(dataFile("testorig.jpg"));
    const Raster own = drawn(picture);
    Raster target = test_support::solidRaster(300, 100, platform::kWhite);
    // The rectangle is 454 pixels wide and 74 high and ends at x = 464, far outside the target's
    // 300 columns. This covers enlarging, shrinking and clipping at once.
    const Rect dest{10, 5, 10 + 2 * own.width(), 5 + own.height() / 2};
    picture.draw(target, dest);
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const bool inside = x >= dest.left && x < dest.right && y >= dest.top && y < dest.bottom;
            // Source positions are counted from the corner of dest and scaled by its full size,
            // not by the part that is visible; otherwise clipping would change the scale.
            const platform::Color expected =
                inside ? own.pixel(platform::nearestSourceIndex(x - dest.left, dest.width(), own.width()),
                                   platform::nearestSourceIndex(y - dest.top, dest.height(), own.height()))
                       : platform::kWhite;
            ASSERT_EQ(target.pixel(x, y), expected) << x << "," << y;
        }
}

// ---- empty, truncated and refused files ----

TEST(TJPEGImage, EmptyFileOpensAs0x0AndItsFirstDrawingFailsWithEmptyInput) {
    TJPEGImage picture(std::vector<std::uint8_t>{});
    EXPECT_EQ(picture.width(), 0);
    EXPECT_EQ(picture.height(), 0);
    EXPECT_TRUE(picture.empty());
    // Opening accepts the empty file, and the error appears at the first drawing.
    EXPECT_EQ(failureOf(picture), "JPEG error #42");
    // Ties the number written out in the message to libjpeg's own constant, so that a library with
    // other numbering is noticed here.
    EXPECT_EQ(JERR_INPUT_EMPTY, 42);
    // Reported once; later drawings draw what was kept: nothing.
    Raster target = test_support::solidRaster(3, 3, platform::kWhite);
    picture.draw(target, Rect{0, 0, 3, 3});
    EXPECT_EQ(target.pixel(1, 1), platform::kWhite);
}

TEST(TJPEGImage, TruncatedFilesDecodeAsFarAsTheirDataGoesLikeLibjpegsOwnSource) {
    const std::vector<std::uint8_t> whole = dataFile("testorig.jpg");
    const jpeg_reference::Decoded full = jpeg_reference::decode(whole);
    // Cuts around the 4096-byte block edge, inside the scan, and the end-of-image marker itself.
    for (const std::size_t size : {std::size_t{1500}, std::size_t{3000}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                                   whole.size() - 1, whole.size() - 2}) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        const std::vector<std::uint8_t> bytes = truncated(whole, size);
        const jpeg_reference::Decoded reference = jpeg_reference::decode(bytes);
        // Missing data is a warning to libjpeg, which fills in the rest, so the reference must
        // finish without an error code.
        ASSERT_EQ(reference.errorCode, 0);
        TJPEGImage picture(bytes);
        const Raster target = drawn(picture);  // a warning only: no failure
        expectEqualsReference(target, reference);
        // The first row of blocks had all its data.
        for (int y = 0; y < 8; ++y) EXPECT_EQ(expectedRow(reference, y), expectedRow(full, y)) << "row " << y;
    }
}

TEST(TJPEGImage, HeaderRefusalsCarryLibjpegsMessageCode) {
    const std::vector<std::uint8_t> jpeg = dataFile("testorig.jpg");
    // A large application segment cut short: skipping it runs into the inserted end marker.
    std::vector<std::uint8_t> longSegment = {0xFF, 0xD8, 0xFF, 0xE1, 0x20, 0x00};
    // The segment declares a length of 0x2000, or 8192 bytes, but the whole file has 3000.
    longSegment.resize(3000, 0x55);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int code;
    };
    // The code depends on how far the header got. Without the two start bytes it is JERR_NO_SOI;
    // when the data ends before a frame header it is JERR_NO_IMAGE; when it ends after the frame
    // header but before a scan it is JERR_SOF_NO_SOS.
    const std::vector<Case> cases = {
        {"a BMP file", {'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}, JERR_NO_SOI},
        {"one byte", {0xFF}, JERR_NO_SOI},
        {"the start marker only", {0xFF, 0xD8}, JERR_NO_IMAGE},
        {"cut behind the frame header", truncated(jpeg, 300), JERR_SOF_NO_SOS},
        {"cut inside a long segment", longSegment, JERR_NO_IMAGE},
    };
    EXPECT_EQ(JERR_NO_SOI, 53);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These must fail in the constructor, unlike the empty file above, which opens.
        EXPECT_EQ(openFailureOf(c.bytes), jpegError(c.code));
        EXPECT_EQ(jpeg_reference::decode(c.bytes).errorCode, c.code);  // libjpeg's own source agrees
    }
}

TEST(TJPEGImage, TwelveBitPictureIsRefusedAtOpening) {
    REQUIRE_TESTDATA();
    const auto bytes = test_support::readBytes(test_support::testdataDir() / "jpeg/libjpeg-turbo/monkey12.jpg");
    // The sample precision stands in the frame header, so the refusal comes at opening and not at
    // the first drawing.
    EXPECT_EQ(openFailureOf(bytes), jpegError(JERR_BAD_PRECISION));
    EXPECT_EQ(jpeg_reference::decode(bytes).errorCode, JERR_BAD_PRECISION);
}

TEST(TJPEGImage, FourComponentPicturesAreRefusedAsAnUnsupportedConversion) {
    const std::vector<std::uint8_t> cmyk = dataFile("pil_sample_cmyk.jpg");
    TJPEGImage picture(cmyk);  // the header is fine
    // The four-component file opens and has a size; the refusal waits until drawing asks for RGB
    // output.
    EXPECT_GT(picture.width(), 0);
    EXPECT_EQ(failureOf(picture), "JPEG error #27");
    EXPECT_EQ(JERR_CONVERSION_NOTIMPL, 27);
    // It is libjpeg itself that refuses RGB output from CMYK.
    EXPECT_EQ(jpeg_reference::decode(cmyk, true).errorCode, JERR_CONVERSION_NOTIMPL);
    // The conversion is refused before any row is produced, so no partly filled raster may remain.
    EXPECT_TRUE(picture.decodedRaster().empty());
}

TEST(TJPEGImage, FailureAfterTheLastRowKeepsThePictureAndIsReportedOnce) {
    // A second frame header behind the scan: libjpeg finds it while finishing.
    std::vector<std::uint8_t> bytes = dataFile("testorig.jpg");
    const std::size_t sof = findMarker(bytes, 0xC0);
    // The two bytes behind the marker give the segment's length, high byte first. It counts itself
    // but not the marker, hence the added 2. Three components give a length of 8 + 3 * 3 = 17, or
    // 19 bytes in all.
    const std::size_t sofLength = (std::size_t{bytes[sof + 2]} << 8 | bytes[sof + 3]) + 2;
    // Copied out first, because inserting a range of a vector into the same vector is not allowed.
    const std::vector<std::uint8_t> frame(bytes.begin() + static_cast<std::ptrdiff_t>(sof),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(sof + sofLength));
    // Goes in front of the last two bytes, the end-of-image marker, so that every row is decoded
    // before the second frame header is met.
    bytes.insert(bytes.end() - 2, frame.begin(), frame.end());

    const jpeg_reference::Decoded reference = jpeg_reference::decode(bytes);
    ASSERT_EQ(reference.errorCode, JERR_SOF_DUPLICATE);
    TJPEGImage picture(bytes);
    // This first drawing throws, although the raster is complete by then. The next line draws the
    // same object again and must succeed.
    EXPECT_EQ(failureOf(picture), jpegError(JERR_SOF_DUPLICATE));
    expectEqualsReference(drawn(picture), reference);  // no second report; every row kept
}

TEST(TJPEGImage, FailureBeforeAnyRowKeepsAnEmptyPicture) {
    // A progressive picture whose second scan asks for coefficients past 63.
    std::vector<std::uint8_t> bytes = dataFile("testimgp.jpg");
    // The inner search finds the first scan, and the outer one starts just past that marker to
    // reach the second.
    const std::size_t secondScan = findMarker(bytes, 0xDA, findMarker(bytes, 0xDA) + 2);
    ASSERT_LT(secondScan, bytes.size());
    // A scan header has the marker, two length bytes and the component count at offset 4. Then
    // come two bytes for each component and the first and last coefficient. With one component the
    // last coefficient is at offset 5 + 2 + 1 = 8, and 0xFF there is beyond the highest index, 63.
    const std::size_t components = bytes[secondScan + 4];
    bytes[secondScan + 5 + 2 * components + 1] = 0xFF;  // Se

    // The expected code is taken from the reference instead of being fixed here; it just must not
    // be zero.
    const int code = jpeg_reference::decode(bytes).errorCode;
    ASSERT_NE(code, 0);
    TJPEGImage picture(bytes);
    EXPECT_EQ(failureOf(picture), jpegError(code));
    // Later drawings have nothing to paint, so the two queries below must answer as they do before
    // decoding, even though the decode has been tried.
    EXPECT_TRUE(picture.decodedRaster().empty());
    EXPECT_FALSE(picture.paintsEveryPixel());
    EXPECT_EQ(picture.pixelsAsDrawn(), nullptr);
    // Must not throw again. The size still comes from the header, so the target has pixels, and
    // the middle one has to keep its background.
    const Raster target = drawn(picture, platform::kWhite);
    EXPECT_EQ(target.pixel(picture.width() / 2, picture.height() / 2), platform::kWhite);
}

}  // namespace
