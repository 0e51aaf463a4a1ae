/*
 * Checks the icon drawer in two ways. Small hand-worked cases fix the results of the two blends,
 * AND/XOR masks and alpha. A plain per-pixel reference then draws the same patterned image into an
 * identical target, and the two rasters must agree pixel for pixel, over rectangles that scale the
 * image, run off the target or are empty. The mask case starts from icon file bytes and so passes
 * through the directory reader and the decoder as well; the others fill an IconImage directly.
 */
#include "formats/ico/icon_draw.h"

#include "platform/scaled_draw.h"
#include "tests/formats/ico/icon_builder.h"
#include "tests/support/test_support.h"

namespace {

using formats::ico::IconImage;
using platform::Color;
using platform::Raster;
using platform::Rect;
using platform::rgb;

// The simple form the drawer must match: one pixel at a time, column by column.
void referenceDraw(Raster& target, Rect dest, const IconImage& image) {
    // An empty image or rectangle draws nothing, and leaving here keeps zero sizes out of the
    // index scaling below.
    if (image.width <= 0 || image.height <= 0 || dest.width() <= 0 || dest.height() <= 0) return;
    for (int x = dest.left; x < dest.right; ++x) {
        for (int y = dest.top; y < dest.bottom; ++y) {
            // Clipping skips target pixels but does not move the origin: in a rectangle starting
            // at -3, target column 0 is still offset 3, so a cut image keeps its scale.
            if (x < 0 || y < 0 || x >= target.width() || y >= target.height()) continue;
            const int sx = platform::nearestSourceIndex(x - dest.left, dest.width(), image.width);
            const int sy = platform::nearestSourceIndex(y - dest.top, dest.height(), image.height);
            const std::size_t i = static_cast<std::size_t>(sy) * image.width + sx;
            const std::uint32_t c[3] = {image.color[3 * i], image.color[3 * i + 1], image.color[3 * i + 2]};
            const Color t = target.pixel(x, y);
            const std::uint32_t tc[3] = {platform::redOf(t), platform::greenOf(t), platform::blueOf(t)};
            std::uint32_t out[3];
            for (int k = 0; k < 3; ++k) {
                if (image.blend == IconImage::Blend::AndXor) {
                    // A mask of 0xFF keeps the target and 0x00 clears it before the XOR, so 0xFF
                    // with black leaves the target alone and 0x00 with a colour replaces it.
                    out[k] = (tc[k] & image.mask[i]) ^ c[k];
                } else {
                    // The 255.0 moves the sum into doubles, so it is divided without integer
                    // truncation; the 0.5 added next rounds it. Colour 254 over 1 at alpha 1 gives
                    // 508 / 255 = 1.99, hence 2.
                    const double exact = (c[k] * image.mask[i] + tc[k] * (255.0 - image.mask[i])) / 255.0;
                    out[k] = static_cast<std::uint32_t>(exact + 0.5);
                }
            }
            target.setPixel(x, y, rgb(out[0], out[1], out[2]));
        }
    }
}

// A target whose every pixel differs, so that a misplaced pixel shows.
Raster patternedTarget(int width, int height) {
    Raster target = test_support::solidRaster(width, height, 0);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            target.setPixel(x, y,
                            rgb(static_cast<std::uint32_t>(x * 23 + y), static_cast<std::uint32_t>(y * 31 + 7),
                                static_cast<std::uint32_t>(x * y + 99)));
    return target;
}

// The mask follows the blend: AND/XOR gets only 0x00 and 0xFF, alpha gets values spread between
// the extremes.
IconImage patternedImage(int width, int height, IconImage::Blend blend) {
    IconImage image;
    image.width = width;
    image.height = height;
    image.blend = blend;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.color.push_back(static_cast<std::uint8_t>(x * 41 + y * 3));
            image.color.push_back(static_cast<std::uint8_t>(y * 67));
            image.color.push_back(static_cast<std::uint8_t>(x * y * 13 + 5));
            if (blend == IconImage::Blend::AndXor)
                image.mask.push_back((x + y) % 3 == 0 ? 0xFF : 0x00);
            else
                image.mask.push_back(static_cast<std::uint8_t>((x * 53 + y * 29) % 256));
        }
    }
    return image;
}

// ASSERT_EQ leaves only this helper, so each comparison reports its first differing pixel and the
// caller goes on with the next rectangle. The size comes from want, so got must be at least as
// large.
void expectSameRasters(const Raster& got, const Raster& want, const char* name) {
    for (int x = 0; x < want.width(); ++x)
        for (int y = 0; y < want.height(); ++y) ASSERT_EQ(got.pixel(x, y), want.pixel(x, y)) << name << " at " << x << "," << y;
}

TEST(IconDraw, MaskKeepsOrInvertsANonWhiteTarget) {
    // Top row: mask set with black (transparent) and with a colour (inverting);
    // bottom row: mask clear with a colour and with black (both opaque).
    icon_test::Dib dib;
    dib.width = 2;
    dib.height = 2;
    dib.pixels = {rgb(0, 0, 0), rgb(0xFF, 0x0F, 0xF0), rgb(12, 34, 56), rgb(0, 0, 0)};
    dib.andMask = {true, true, false, false};
    const auto file = icon_test::iconFile({icon_test::Entry{2, 2, 0, dib.bytes()}});
    const IconImage image = formats::ico::decodeIconImage(file, formats::ico::readIconDirectory(file).at(0));

    const Color under = rgb(0x35, 0x9A, 0xC6);
    Raster target = test_support::solidRaster(4, 4, under);
    // The 2 x 2 image lands in the middle of the 4 x 4 target, leaving a border one pixel wide
    // that the loop at the end expects untouched.
    formats::ico::drawIconImage(target, Rect{1, 1, 3, 3}, image);
    EXPECT_EQ(target.pixel(1, 1), under);
    // The inverted pixel comes to CA, 95, 36 in hex.
    EXPECT_EQ(target.pixel(2, 1), rgb(0x35 ^ 0xFF, 0x9A ^ 0x0F, 0xC6 ^ 0xF0));
    EXPECT_EQ(target.pixel(1, 2), rgb(12, 34, 56));
    EXPECT_EQ(target.pixel(2, 2), rgb(0, 0, 0));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(target.pixel(i, 0), under);
        EXPECT_EQ(target.pixel(i, 3), under);
        EXPECT_EQ(target.pixel(0, i), under);
        EXPECT_EQ(target.pixel(3, i), under);
    }
}

TEST(IconDraw, AlphaRoundsToTheNearestValue) {
    struct Case {
        std::uint8_t color, target, alpha, expected;
    };
    // Each row is colour, target, alpha, expected. The pair 1 over 0 straddles the rounding point:
    // 128 / 255 is just above one half and gives 1, 127 / 255 just below and gives 0.
    const Case cases[] = {
        {200, 100, 0, 100}, {200, 100, 255, 200}, {255, 0, 128, 128}, {0, 255, 128, 127},
        {1, 0, 128, 1},     {1, 0, 127, 0},       {10, 20, 51, 18},   {254, 1, 1, 2},
    };
    for (const Case& c : cases) {
        IconImage image;
        image.width = 1;
        image.height = 1;
        image.blend = IconImage::Blend::Alpha;
        image.color = {c.color, c.color, c.color};
        image.mask = {c.alpha};
        Raster target = test_support::solidRaster(1, 1, rgb(c.target, c.target, c.target));
        formats::ico::drawIconImage(target, Rect{0, 0, 1, 1}, image);
        EXPECT_EQ(target.pixel(0, 0), rgb(c.expected, c.expected, c.expected))
            << int{c.color} << " over " << int{c.target} << " at " << int{c.alpha};
    }
}

TEST(IconDraw, MatchesThePixelByPixelFormAtAnySizeAndPlace) {
    const Rect rects[] = {
        {3, 2, 10, 7},     // own size
        {0, 0, 19, 13},    // enlarged
        {5, 4, 8, 6},      // reduced
        {-3, -2, 9, 11},   // cut at the top-left
        {15, 9, 40, 30},   // cut at the bottom-right
        {30, 30, 40, 40},  // wholly outside
        {4, 4, 4, 9},      // empty
    };
    for (IconImage::Blend blend : {IconImage::Blend::AndXor, IconImage::Blend::Alpha}) {
        const IconImage image = patternedImage(7, 5, blend);
        for (const Rect& r : rects) {
            // Both blends read what is already in the target, so each rectangle starts from two
            // fresh, equal targets.
            Raster fast = patternedTarget(20, 14);
            Raster slow = patternedTarget(20, 14);
            formats::ico::drawIconImage(fast, r, image);
            referenceDraw(slow, r, image);
            expectSameRasters(fast, slow, blend == IconImage::Blend::AndXor ? "and/xor" : "alpha");
        }
    }
}

}  // namespace
