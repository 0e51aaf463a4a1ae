/*
 * Builds icon files in memory or reads them from disk, opens them as TIcon and compares the pixels
 * drawn over a known background. The order of calls matters throughout: an icon reports 32 x 32
 * and no chosen entry until its first successful drawing, which picks an image and makes that
 * image's size the icon's own. Many cases therefore draw once to settle the size and then again
 * through drawnAtOwnSize. Failures are checked by message and by step, opening or drawing. The
 * last case passes an icon through mosaic::CopyGraphicToBitmap to see what its transparent parts
 * let through.
 */
#include "picture_io/t_icon.h"

#include <png.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "mosaic/copy_graphic_to_bitmap.h"
#include "platform/error.h"
#include "tests/formats/ico/icon_builder.h"
#include "tests/support/test_support.h"

namespace {

using icon_test::Bytes;
using icon_test::Dib;
using icon_test::Entry;
using icon_test::iconFile;
using icon_test::solidDib;
using picture_io::TIcon;
using platform::Color;
using platform::Raster;
using platform::Rect;
using platform::rgb;

// Two messages separate two kinds of failure: data that ends too early, and data that is present
// but not acceptable.
const std::string kStreamReadError = "Stream read error";
const std::string kNotValid = "Icon image is not valid";

using test_support::failureOf;

// Draws the icon at its reported size at (0, 0) into a target of one colour.
Raster drawnAtOwnSize(TIcon& icon, Color under) {
    // The size is read before drawing. On an icon not yet drawn this gives a 32 x 32 target even
    // if the image is smaller or larger, so tests of exact pixels on odd sizes draw once
    // beforehand.
    Raster target = test_support::solidRaster(icon.width(), icon.height(), under);
    icon.draw(target, Rect{0, 0, icon.width(), icon.height()});
    return target;
}

// Every pixel of a target after drawing, for comparing two drawings.
std::vector<Color> pixelsOf(const Raster& r) {
    // Row by row from the top, so pixel (x, y) lands at index y * width + x. Two results are
    // comparable pixel for pixel when their rasters have the same width.
    std::vector<Color> out;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) out.push_back(r.pixel(x, y));
    return out;
}

// ---- size and choice ----

struct SizeCase {
    // One icon file and what must hold after its first drawing: the reported size and the
    // zero-based index of the entry picked.
    const char* name;
    std::vector<Entry> entries;
    int width;
    int height;
    std::size_t chosen;
};

TEST(TIconSize, StandardUntilTheFirstDrawingThenTheChosenImage) {
    const Color a = rgb(200, 10, 10);
    // Each entry gives width, height, colour count and image data. A colour count of 0 stands for
    // 256 or more, so in the fifth case the 16 x 16 entry beats the 32 x 32 one with 16 colours:
    // colours outrank a matching size. The last case shows that the reported size comes from the
    // image and not from the directory entry.
    const std::vector<SizeCase> cases = {
        {"16 then 32", {{16, 16, 0, solidDib(16, 16, a)}, {32, 32, 0, solidDib(32, 32, a)}}, 32, 32, 1},
        {"32 then 16", {{32, 32, 0, solidDib(32, 32, a)}, {16, 16, 0, solidDib(16, 16, a)}}, 32, 32, 0},
        {"a lone 48", {{48, 48, 0, solidDib(48, 48, a)}}, 48, 48, 0},
        {"a lone 16 x 24", {{16, 24, 0, solidDib(16, 24, a)}}, 16, 24, 0},
        {"256-colour 16 before 16-colour 32", {{16, 16, 0, solidDib(16, 16, a)}, {32, 32, 16, solidDib(32, 32, a)}}, 16, 16, 0},
        {"the entry says 16 x 32, the image is 16 x 16", {{16, 32, 0, solidDib(16, 16, a)}}, 16, 16, 0},
    };
    for (const SizeCase& c : cases) {
        TIcon icon(iconFile(c.entries));
        EXPECT_EQ(icon.width(), 32) << c.name;
        EXPECT_EQ(icon.height(), 32) << c.name;
        // Tests that no choice exists yet, which differs from a choice of entry 0.
        EXPECT_FALSE(icon.chosenEntry()) << c.name;
        Raster target = test_support::solidRaster(64, 64, platform::kWhite);
        // The same 32 x 32 rectangle serves all cases, so the choice depends on the entries alone.
        icon.draw(target, Rect{0, 0, 32, 32});
        EXPECT_EQ(icon.width(), c.width) << c.name;
        EXPECT_EQ(icon.height(), c.height) << c.name;
        EXPECT_EQ(icon.chosenEntry(), c.chosen) << c.name;
    }
}

TEST(TIconSize, ChoiceIsKeptForLaterDrawings) {
    TIcon icon(iconFile({{16, 16, 0, solidDib(16, 16, rgb(1, 1, 1))}, {32, 32, 0, solidDib(32, 32, rgb(2, 2, 2))}}));
    // This drawing makes the choice. The next must reuse it and give the same pixels.
    Raster first = drawnAtOwnSize(icon, platform::kWhite);
    Raster second = drawnAtOwnSize(icon, platform::kWhite);
    EXPECT_EQ(icon.chosenEntry(), 1u);
    EXPECT_EQ(second.pixel(31, 31), rgb(2, 2, 2));
    EXPECT_EQ(pixelsOf(first), pixelsOf(second));
}

TEST(TIconSize, TypeZeroDirectoryReadsAsAnIcon) {
    // The last argument is the type field of the directory, 1 in an ordinary icon file and 2 in a
    // cursor. Zero must be accepted too, whereas 2 is refused in the failure tests below.
    TIcon icon(iconFile({{8, 8, 0, solidDib(8, 8, rgb(9, 9, 9))}}, 0));
    EXPECT_EQ(drawnAtOwnSize(icon, platform::kWhite).pixel(7, 7), rgb(9, 9, 9));
}

// ---- drawing ----

TEST(TIconDraw, OwnSizeAtTheTopLeftOfTheRectangleLeavingTheRestAlone) {
    Dib dib;
    dib.width = 3;
    dib.height = 2;
    // Six different reds, top row first, so a flipped, shifted or swapped pixel shows as a wrong
    // number.
    dib.pixels = {rgb(1, 0, 0), rgb(2, 0, 0), rgb(3, 0, 0), rgb(4, 0, 0), rgb(5, 0, 0), rgb(6, 0, 0)};
    TIcon icon(iconFile({{3, 2, 0, dib.bytes()}}));
    Raster target = test_support::solidRaster(10, 10, rgb(7, 7, 7));
    icon.draw(target, Rect{4, 5, 4 + 3, 5 + 2});  // the first drawing's size is the image's here
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 4 && x < 7 && y >= 5 && y < 7;
            // Inside the rectangle the red value is the pixel's position in the image plus one: at
            // (5, 6) it is 1 + 1 + 3 * 1 = 5. Outside, the background must be untouched.
            const Color want = inside ? rgb(static_cast<std::uint32_t>(1 + (x - 4) + 3 * (y - 5)), 0, 0) : rgb(7, 7, 7);
            EXPECT_EQ(target.pixel(x, y), want) << x << "," << y;
        }
    }
}

TEST(TIconDraw, AnotherRectangleSizeScalesByNearestNeighbour) {
    Dib dib;
    dib.width = 2;
    dib.height = 2;
    dib.pixels = {rgb(10, 0, 0), rgb(20, 0, 0), rgb(30, 0, 0), rgb(40, 0, 0)};
    // Masks the top right pixel alone. Its colour is not black, so drawing must combine it with
    // the target by XOR instead of skipping it.
    dib.andMask = {false, true, false, false};
    TIcon icon(iconFile({{2, 2, 0, dib.bytes()}}));
    Raster target = test_support::solidRaster(4, 4, rgb(0, 0, 0x80));
    // From 2 x 2 to 4 x 4 each source pixel covers a 2 x 2 block. Target (2, 0) takes source (1,
    // 0): red 20 XOR 0 is 20, and blue 0 XOR 0x80 stays 0x80.
    icon.draw(target, Rect{0, 0, 4, 4});
    EXPECT_EQ(target.pixel(1, 1), rgb(10, 0, 0));
    EXPECT_EQ(target.pixel(2, 0), rgb(20, 0, 0x80));  // mask set: the target stays under the XOR
    EXPECT_EQ(target.pixel(3, 1), rgb(20, 0, 0x80));
    EXPECT_EQ(target.pixel(0, 3), rgb(30, 0, 0));
    EXPECT_EQ(target.pixel(3, 2), rgb(40, 0, 0));
}

TEST(TIconDraw, OneBitMaskKeepsAndInvertsTheTarget) {
    // The classic four: black opaque, white opaque, transparent (black, mask set),
    // inverted (white, mask set).
    Dib dib;
    dib.width = 4;
    dib.height = 1;
    dib.bitCount = 1;
    dib.palette = {rgb(0, 0, 0), rgb(255, 255, 255)};
    // With one bit a pixel these are palette indices, 0 for black and 1 for white, not colours.
    dib.pixels = {0, 1, 0, 1};
    dib.andMask = {false, false, true, true};
    TIcon icon(iconFile({{4, 1, 2, dib.bytes()}}));
    const Color under = rgb(0x12, 0x80, 0xE7);
    Raster target = test_support::solidRaster(4, 1, under);
    icon.draw(target, Rect{0, 0, 4, 1});
    EXPECT_EQ(target.pixel(0, 0), rgb(0, 0, 0));
    EXPECT_EQ(target.pixel(1, 0), rgb(255, 255, 255));
    EXPECT_EQ(target.pixel(2, 0), under);
    // White XORed with the target flips every bit: 0x12 becomes 0xED.
    EXPECT_EQ(target.pixel(3, 0), rgb(0x12 ^ 0xFF, 0x80 ^ 0xFF, 0xE7 ^ 0xFF));
}

TEST(TIconDraw, PngEntryIsDrawnWithItsAlpha) {
    // A 256 x 256 PNG beside a 32 x 32 DIB: the DIB is chosen; alone, the PNG is drawn.
    Bytes rgba(256 * 256 * 4, 0);
    // Rows are 256 pixels long, an even number, so the parity of i is that of the column: even
    // columns are opaque, odd ones transparent. Transparent pixels also carry red 200, which would
    // show up if alpha were ignored.
    for (std::size_t i = 0; i < 256 * 256; ++i) {
        rgba[4 * i] = 200;
        rgba[4 * i + 3] = i % 2 == 0 ? 255 : 0;
    }
    const Bytes png = icon_test::pngBytes(256, 256, rgba);
    // Width and height are single bytes in the directory, and 0 there means 256.
    TIcon both(iconFile({{0, 0, 0, png}, {32, 32, 0, solidDib(32, 32, rgb(5, 5, 5))}}));
    drawnAtOwnSize(both, platform::kWhite);
    EXPECT_EQ(both.chosenEntry(), 1u);

    TIcon alone(iconFile({{0, 0, 0, png}}));
    Raster target = test_support::solidRaster(256, 256, rgb(0, 100, 0));
    alone.draw(target, Rect{0, 0, 32, 32});  // the first drawing, at the size reported before it
    EXPECT_EQ(alone.width(), 256);
    // Possible at full size only after the drawing above, which changed the reported size from 32
    // to 256.
    const Raster drawn = drawnAtOwnSize(alone, rgb(0, 100, 0));
    EXPECT_EQ(drawn.pixel(0, 0), rgb(200, 0, 0));
    EXPECT_EQ(drawn.pixel(1, 0), rgb(0, 100, 0));
    EXPECT_EQ(drawn.pixel(255, 255), rgb(0, 100, 0));
    EXPECT_EQ(drawn.pixel(254, 255), rgb(200, 0, 0));
}

// ---- failures ----

TEST(TIconFailure, OpeningRefusesWhatTheDirectoryCannotHold) {
    // One entry makes the directory 6 + 16 = 22 bytes. Keeping 5 bytes cuts the header and keeping
    // 21 cuts the entry, so both count as read errors, while a wrong type or an empty directory is
    // complete but not valid. All of these must fail in the constructor, before any drawing.
    const Bytes good = iconFile({{16, 16, 0, solidDib(16, 16, 0)}});
    EXPECT_EQ(failureOf([&] { TIcon icon(Bytes(good.begin(), good.begin() + 5)); }), kStreamReadError);
    EXPECT_EQ(failureOf([&] { TIcon icon(Bytes{}); }), kStreamReadError);
    EXPECT_EQ(failureOf([&] { TIcon icon(iconFile({{16, 16, 0, solidDib(16, 16, 0)}}, 2)); }), kNotValid);
    EXPECT_EQ(failureOf([&] { TIcon icon(iconFile({})); }), kNotValid);
    EXPECT_EQ(failureOf([&] { TIcon icon(Bytes(good.begin(), good.begin() + 21)); }), kStreamReadError);
}

TEST(TIconFailure, ABadChosenImageFailsEveryDrawingAndKeepsTheStandardSize) {
    Bytes file = iconFile({{16, 16, 0, solidDib(16, 16, 0)}});
    // 22 skips the directory of one entry, and 14 is the offset of the bit count in the bitmap
    // header that follows.
    icon_test::set32(file, 22 + 14, 16);  // 16 bits a pixel (the word after it is compression 0)
    TIcon icon(file);
    Raster target = test_support::solidRaster(32, 32, rgb(3, 4, 5));
    // The second attempt shows that a failed drawing is not remembered as a finished one: it must
    // fail again, and the size must stay at the standard 32 x 32.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(failureOf([&] { icon.draw(target, Rect{0, 0, 32, 32}); }), kNotValid) << attempt;
        EXPECT_EQ(icon.width(), 32);
        EXPECT_EQ(icon.height(), 32);
    }
    // A failed drawing must leave no partly painted target.
    EXPECT_EQ(pixelsOf(target), pixelsOf(test_support::solidRaster(32, 32, rgb(3, 4, 5))));
}

// The corrupt files of tests/data/ico, each with the step that must fail and its message.
TEST(TIconFailure, CorruptFilesGiveTheirListedMessages) {
    const auto folder = test_support::sourceDir() / "tests/data/ico";
    std::ifstream table(folder / "expected.tsv");
    ASSERT_TRUE(table) << "expected.tsv missing";
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        // Blank lines and lines starting with # are skipped. The others hold file name, failing
        // step and message separated by tabs, the message running to the end of the line.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, step, message;
        std::getline(fields, name, '\t');
        std::getline(fields, step, '\t');
        std::getline(fields, message);
        ++rows;
        const Bytes bytes = test_support::readBytes(folder / name);
        // Follows how far the icon got. It becomes "draw" once the constructor has returned and
        // "none" again after a complete drawing, so an exception that finds it still at "none"
        // must have come from opening.
        std::string failedAt = "none";
        std::string got;
        try {
            TIcon icon(bytes);
            failedAt = "draw";
            Raster target = test_support::solidRaster(32, 32, platform::kWhite);
            icon.draw(target, Rect{0, 0, 32, 32});
            failedAt = "none";
        } catch (const platform::Error& e) {
            if (failedAt == "none") failedAt = "open";
            got = e.message();
        }
        EXPECT_EQ(failedAt, step) << name;
        EXPECT_EQ(got, message) << name;
    }
    // Guards against a loop that ran over too few rows, or none, and so proved little.
    EXPECT_GE(rows, 20);
}

// ---- the shared icons ----

struct SharedIcon {
    const char* name;
    int width;  // after the first drawing
    int height;
    std::size_t chosen;
};

TEST(TIconShared, DrawTheExpectedImage) {
    REQUIRE_TESTDATA();
    const SharedIcon icons[] = {
        {"black_and_white.ico", 16, 16, 0}, {"hopper.ico", 16, 16, 0},      {"hopper_256x256.ico", 256, 256, 0},
        {"hopper_draw.ico", 16, 16, 0},     {"hopper_mask.ico", 16, 16, 0}, {"hopper_unexpected.ico", 16, 16, 0},
        {"pillow.ico", 32, 32, 2},          {"python.ico", 32, 32, 1},
    };
    // The first drawing fixes the size and the chosen entry; the two later ones use a target of
    // exactly that size.
    for (const SharedIcon& s : icons) {
        TIcon icon(test_support::readBytes(test_support::testdataDir() / "ico/pillow" / s.name));
        Raster target = test_support::solidRaster(32, 32, platform::kWhite);
        icon.draw(target, Rect{0, 0, 32, 32});
        EXPECT_EQ(icon.width(), s.width) << s.name;
        EXPECT_EQ(icon.height(), s.height) << s.name;
        EXPECT_EQ(icon.chosenEntry(), s.chosen) << s.name;
        // Drawn over black and over white: an image that paints nothing would leave both.
        const auto overBlack = pixelsOf(drawnAtOwnSize(icon, platform::kBlack));
        const auto overWhite = pixelsOf(drawnAtOwnSize(icon, platform::kWhite));
        EXPECT_NE(overBlack, std::vector<Color>(overBlack.size(), platform::kBlack)) << s.name;
        EXPECT_NE(overWhite, std::vector<Color>(overWhite.size(), platform::kWhite)) << s.name;
    }
}

TEST(TIconShared, DecompressionBombIsRefusedWithoutAllocating) {
    REQUIRE_TESTDATA();
    // Opening stands outside failureOf because it must succeed. The refusal has to come from
    // drawing, with the message of any other bad image.
    TIcon icon(test_support::readBytes(test_support::testdataDir() / "ico/pillow/decompression_bomb.ico"));
    Raster target = test_support::solidRaster(32, 32, platform::kWhite);
    EXPECT_EQ(failureOf([&] { icon.draw(target, Rect{0, 0, 32, 32}); }), kNotValid);
}

// The reference is the image as RGBA: opaque where the AND mask is clear, transparent
// where it is set. Opaque pixels must come out as the reference's colour; transparent
// ones as the target XORed with it (black keeps the target, white inverts it).
TEST(TIconShared, MaskedIconMatchesItsReferenceDecode) {
    REQUIRE_TESTDATA();
    const auto dir = test_support::testdataDir() / "ico/pillow";
    // libpng's simplified reader needs its version field set before the first call. The format is
    // chosen between the two calls, since the buffer size below is computed from it. A row stride
    // of 0 means tightly packed rows.
    png_image ref{};
    ref.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&ref, (dir / "reference/hopper_mask.png").c_str()));
    ref.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(ref));
    ASSERT_TRUE(png_image_finish_read(&ref, nullptr, rgba.data(), 0, nullptr));

    TIcon icon(test_support::readBytes(dir / "hopper_mask.ico"));
    Raster first = test_support::solidRaster(32, 32, platform::kWhite);
    // Needed before the size checks: until it is drawn, the icon reports 32 x 32 whatever its
    // image.
    icon.draw(first, Rect{0, 0, 32, 32});
    ASSERT_EQ(icon.width(), static_cast<int>(ref.width));
    ASSERT_EQ(icon.height(), static_cast<int>(ref.height));
    const Color under = rgb(0x5A, 0xC3, 0x21);
    const Raster drawn = drawnAtOwnSize(icon, under);
    int transparent = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            // Four bytes a pixel, rows of ref.width pixels without padding.
            const std::uint8_t* p = &rgba[4 * (static_cast<std::size_t>(y) * ref.width + x)];
            // The AND mask has one bit a pixel, so an alpha between the two ends would mean the
            // reference does not describe this icon.
            ASSERT_TRUE(p[3] == 0 || p[3] == 255);
            // The XOR applies to the transparent branch alone. A white pixel there turns the
            // background (0x5A, 0xC3, 0x21) into (0xA5, 0x3C, 0xDE).
            const Color want = p[3] == 255 ? rgb(p[0], p[1], p[2]) : rgb(p[0], p[1], p[2]) ^ under;
            transparent += p[3] == 0;
            EXPECT_EQ(drawn.pixel(x, y), want) << x << "," << y;
        }
    }
    // Without a transparent pixel the XOR branch would go unchecked.
    EXPECT_GT(transparent, 0);
}

// ---- conversion ----

TEST(TIconConversion, TransparentPartsShowTheEarlierPictureAfterALargerOne) {
    // A 4 x 3 icon, transparent in its left column, inverting at (3, 0).
    Dib dib;
    dib.width = 4;
    dib.height = 3;
    dib.pixels.assign(12, rgb(50, 60, 70));
    dib.andMask.assign(12, false);
    // Index y * 4 is the left pixel of row y. Black with the mask set leaves the target as it is.
    for (int y = 0; y < 3; ++y) {
        dib.pixels[static_cast<std::size_t>(y) * 4] = 0;
        dib.andMask[static_cast<std::size_t>(y) * 4] = true;
    }
    // Index 3 is the pixel at (3, 0). White with the mask set inverts what lies below.
    dib.pixels[3] = rgb(255, 255, 255);
    dib.andMask[3] = true;
    TIcon icon(iconFile({{4, 3, 0, dib.bytes()}}));
    Raster shown = test_support::solidRaster(32, 32, platform::kWhite);
    // Without this drawing the icon would still report 32 x 32 when it is copied, not 4 x 3.
    icon.draw(shown, Rect{0, 0, 32, 32});  // its first display

    // The work raster still holds a larger earlier picture.
    Raster work = test_support::solidRaster(10, 8, 0);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 8; ++y)
            work.setPixel(x, y, rgb(static_cast<std::uint32_t>(x * 20), static_cast<std::uint32_t>(y * 30), 9));
    // A copy, because the call below resizes and paints work in place.
    const Raster earlier = work;
    mosaic::CopyGraphicToBitmap(work, icon);

    // The raster shrinks from 10 x 8 to 4 x 3, and old pixels must keep their coordinates although
    // the rows get shorter. The reads below rely on this size.
    ASSERT_EQ(work.width(), 4);
    ASSERT_EQ(work.height(), 3);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(work.pixel(0, y), earlier.pixel(0, y)) << y;
        for (int x = 1; x < 3; ++x) EXPECT_EQ(work.pixel(x, y), rgb(50, 60, 70)) << x << "," << y;
    }
    // The old colour at (3, 0) is (60, 0, 9), so the inverted one is (195, 255, 246).
    EXPECT_EQ(work.pixel(3, 0), earlier.pixel(3, 0) ^ rgb(255, 255, 255));
    EXPECT_EQ(work.pixel(3, 1), rgb(50, 60, 70));
}

}  // namespace
