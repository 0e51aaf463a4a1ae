/*
 * Checks that a tile reads, draws and writes alike whether its top-left square comes from the
 * sheet, a shared mask or a private copy. Two helpers build a repeatable noisy sheet and a mask;
 * two more draw a tile over a ground colour, one through pixel() alone and one through drawScaled,
 * so that the first can judge the second. The other tests look at the mask, at the copy made by
 * the first write, and at tiles without picture.
 */
#include "tiles/tile.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "platform/raster.h"
#include "platform/scaled_draw.h"

namespace {

using platform::Color;
using platform::PixelLayout;
using platform::Raster;
using platform::rgb;

// A fixed seed gives the same noise on each run, so a failing position can be reproduced. Colours
// go in through setPixel, so an indexed layout holds table entries instead of the raw random
// values.
std::shared_ptr<const Raster> noisySheet(int width, int height, const PixelLayout& layout, unsigned seed) {
    std::mt19937 random(seed);
    Raster sheet(layout);
    if (sheet.tryReset(width, height, layout) != 0) throw std::runtime_error("allocation");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) sheet.setPixel(x, y, random() & 0xFFFFFFu);
    return std::make_shared<const Raster>(std::move(sheet));
}

std::shared_ptr<const tiles::SquareMask> diagonalGlyph() {
    auto glyph = std::make_shared<tiles::SquareMask>();
    for (int i = 0; i < tiles::kTintSquare; ++i) glyph->add(i, i);
    // The one position off the diagonal, at the end of the first row. Swapping x and y in the mask
    // would leave the diagonal unchanged but move this point to (0, 16).
    glyph->add(16, 0);
    return glyph;
}

// The reference drawing: every destination pixel takes the tile pixel that nearest-
// neighbour scaling picks, read one by one.
Raster drawnPixelByPixel(const tiles::Tile& tile, int targetWidth, int targetHeight, platform::Rect dest, Color ground) {
    Raster target(PixelLayout::rgb24());
    if (target.tryReset(targetWidth, targetHeight, PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
    for (int y = 0; y < targetHeight; ++y)
        for (int x = 0; x < targetWidth; ++x) {
            Color c = ground;
            // A rectangle without width or height fails these bounds everywhere, so
            // nearestSourceIndex is not asked to scale from a zero extent.
            if (!tile.empty() && x >= dest.left && x < dest.right && y >= dest.top && y < dest.bottom) {
                // The offset inside dest is scaled, not the target position: with dest.left at -7,
                // x 0 is offset 7.
                c = tile.pixel(platform::nearestSourceIndex(x - dest.left, dest.width(), tile.width()),
                               platform::nearestSourceIndex(y - dest.top, dest.height(), tile.height()));
            }
            target.setPixel(x, y, c);
        }
    return target;
}

Raster drawnFast(const tiles::Tile& tile, int targetWidth, int targetHeight, platform::Rect dest, Color ground) {
    Raster target(PixelLayout::rgb24());
    if (target.tryReset(targetWidth, targetHeight, PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
    // The ground is laid first because drawScaled leaves pixels outside dest as they are.
    for (int y = 0; y < targetHeight; ++y)
        for (int x = 0; x < targetWidth; ++x) target.setPixel(x, y, ground);
    tile.drawScaled(target, dest);
    return target;
}

// Both ways of holding the square, and a tile without glyph, draw like their pixels at
// the cell sizes, enlarged, and clipped at every edge.
TEST(Tile, DrawScaledMatchesThePixelByPixelForm) {
    const auto sheet = noisySheet(23, 19,
                                  PixelLayout::indexed(8,
                                                       [] {
                                                           std::vector<Color> table;
                                                           // Red is the index itself, so the 256 entries all
                                                           // differ; entry 100, for instance, is rgb(100, 155,
                                                           // 188).
                                                           for (std::uint32_t i = 0; i < 256; ++i)
                                                               table.push_back(rgb(i, 255 - i, (i * 7) & 0xFF));
                                                           return table;
                                                       }()),
                                  3);
    // The table has no rgb(0, 99, 0): its only entry with red 0 is rgb(0, 255, 0). A shared glyph
    // returns the colour as given while a copied square holds a table entry, so each tile is
    // compared with its own pixel() and not with the other tiles.
    tiles::Tile shared(sheet, diagonalGlyph(), rgb(0, 99, 0));
    tiles::Tile own(sheet, diagonalGlyph(), rgb(0, 99, 0));
    // Any write inside the square replaces the mask by a private copy, which sends drawScaled down
    // its other branch.
    own.setPixel(3, 4, rgb(0, 0, 0));
    tiles::Tile plain(sheet);
    // On the 40 x 32 target, {5, 5, 51, 43} is twice the sheet and cut at the right and bottom,
    // {-7, -3, 9, 13} is cut at the left and top, {10, 10, 10, 20} has no width and must leave the
    // ground, and the last is drawn at scale 1.
    const std::vector<platform::Rect> rects{{0, 0, 4, 4},    {4, 8, 12, 16},   {0, 0, 16, 16},   {5, 5, 51, 43},
                                            {-7, -3, 9, 13}, {30, 20, 46, 36}, {10, 10, 10, 20}, {0, 0, 23, 19}};
    for (const tiles::Tile* tile : {&shared, &own, &plain}) {
        for (const platform::Rect& r : rects) {
            const Raster expected = drawnPixelByPixel(*tile, 40, 32, r, rgb(1, 2, 3));
            const Raster actual = drawnFast(*tile, 40, 32, r, rgb(1, 2, 3));
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(actual.pixel(x, y), expected.pixel(x, y))
                        << "rect " << r.left << "," << r.top << "," << r.right << "," << r.bottom << " at " << x << "," << y;
        }
    }
}

TEST(Tile, GlyphShowsItsColourInsideTheSquareAndThePictureOnly) {
    const auto sheet = noisySheet(20, 10, PixelLayout::rgb24(), 4);
    tiles::Tile tile(sheet, diagonalGlyph(), rgb(0, 42, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            // The picture ends at row 9, so the mask's positions from (10, 10) on lie below it and
            // must have no effect.
            const bool glyph = (x == y && x < 17) || (x == 16 && y == 0);
            ASSERT_EQ(tile.pixel(x, y), glyph ? rgb(0, 42, 0) : sheet->pixel(x, y)) << x << "," << y;
        }
    EXPECT_EQ(tile.ownBytes(), 0u);
}

// Writing a tile that shares its glyph gives it its own square with the glyph in it;
// the sheet and the other tiles of the set stay as they were.
TEST(Tile, WritingMakesTheSquareItsOwn) {
    // A 24-bit layout holds the glyph colour exactly, so the copied square can be compared
    // directly with the neighbour's shared glyph.
    const auto sheet = noisySheet(30, 30, PixelLayout::rgb24(), 5);
    const auto glyph = diagonalGlyph();
    tiles::Tile written(sheet, glyph, rgb(0, 7, 0));
    const tiles::Tile neighbour(sheet, glyph, rgb(0, 7, 0));
    const Color before = sheet->pixel(5, 6);
    written.setPixel(5, 6, rgb(9, 9, 9));
    EXPECT_EQ(written.glyph(), nullptr);
    EXPECT_GT(written.ownBytes(), 0u);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const Color expected = x == 5 && y == 6 ? rgb(9, 9, 9) : neighbour.pixel(x, y);
            ASSERT_EQ(written.pixel(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(sheet->pixel(5, 6), before);
    EXPECT_EQ(neighbour.pixel(5, 6), before);

    // A copy of a tile is a tile of its own.
    tiles::Tile copy = written;
    // Both tiles still share the private square here, so this write has to clone it first. (0, 0)
    // is a glyph position, hence the tint colour expected in the original.
    copy.setPixel(0, 0, rgb(1, 1, 1));
    EXPECT_EQ(written.pixel(0, 0), rgb(0, 7, 0));
    // The square covers x 0 to 16, so 17 is refused although the sheet is 30 wide.
    EXPECT_THROW(copy.setPixel(17, 0, 0), std::out_of_range);
}

TEST(Tile, WithoutPictureDrawsNothing) {
    tiles::Tile none;
    // A sheet object of zero size, as opposed to no sheet at all; the constructor drops the glyph
    // for it.
    tiles::Tile emptySheet(std::make_shared<const Raster>(), diagonalGlyph(), rgb(0, 1, 0));
    for (const tiles::Tile* tile : {&none, &emptySheet}) {
        EXPECT_TRUE(tile->empty());
        const Raster drawn = drawnFast(*tile, 8, 8, {0, 0, 8, 8}, rgb(5, 6, 7));
        EXPECT_EQ(drawn.pixel(3, 3), rgb(5, 6, 7));
    }
    EXPECT_EQ(emptySheet.glyph(), nullptr);
}

}  // namespace
