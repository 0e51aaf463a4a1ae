/*
 * Checks which pixels TintTile recolours and what they hold afterwards. Each tinting test wraps a
 * small raster as a shared sheet, tints a tile of it and reads the result back through the tile.
 * The cases go from the strict brightness limit, over the edges of the square and of the picture,
 * to layouts that cannot hold each green exactly, where the expected colour is the one the layout
 * can store.
 */
#include "tiles/tint_tile.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/raster.h"
#include "tests/support/test_support.h"

namespace {

using platform::Color;
using platform::PixelLayout;
using platform::Raster;
using platform::rgb;

std::shared_ptr<const Raster> share(Raster raster) { return std::make_shared<const Raster>(std::move(raster)); }

Raster rasterOf(int width, int height, const PixelLayout& layout, Color fill) {
    Raster raster(layout);
    if (raster.tryReset(width, height, layout) != 0) throw std::runtime_error("allocation");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) raster.setPixel(x, y, fill);
    return raster;
}

TEST(TintTile, SumAboveSevenHundredOnlyTakesTheGreen) {
    struct Case {
        Color color;
        bool tinted;
    };
    // The limit is approached with different channels below 255, so a check that weighs one
    // channel more than another would fail. Pure green sums to 255 only and stays.
    const std::vector<Case> cases{
        {rgb(255, 255, 190), false},  // 700: stays
        {rgb(255, 255, 191), true},   // 701
        {rgb(190, 255, 255), false}, {rgb(255, 191, 255), true}, {rgb(255, 255, 255), true},
        {rgb(0, 0, 0), false},       {rgb(0, 255, 0), false},    {rgb(234, 233, 233), false},  // 700
        {rgb(234, 234, 233), true},                                                            // 701
    };
    for (int level : {0, 1, 128, 254, 255}) {
        for (const Case& c : cases) {
            // Tinting changes the tile, so each level and colour starts from a fresh one.
            tiles::Tile tile(share(test_support::solidRaster(1, 1, c.color)));
            tiles::TintTile(tile, level);
            const Color expected = c.tinted ? rgb(0, static_cast<std::uint32_t>(level), 0) : c.color;
            EXPECT_EQ(tile.pixel(0, 0), expected) << "colour " << std::hex << c.color << std::dec << " level " << level;
        }
    }
}

TEST(TintTile, LevelZeroIsBlackAndLevel255PureGreen) {
    tiles::Tile dark(share(test_support::solidRaster(3, 3, platform::kWhite)));
    tiles::TintTile(dark, 0);
    EXPECT_EQ(dark.pixel(2, 2), platform::kBlack);
    tiles::Tile bright(share(test_support::solidRaster(3, 3, platform::kWhite)));
    tiles::TintTile(bright, 255);
    EXPECT_EQ(bright.pixel(2, 2), rgb(0, 255, 0));
    // Green sits in the second byte of a Color, so level 77 is 77 * 256 = 19712.
    EXPECT_EQ(tiles::tintColor(77), Color{77u * 256u});
}

// Whole sheets of near-white: the tint fills exactly the part of the 17 x 17 square that
// lies inside the picture, the picture keeps its size, and the rest stays near-white.
TEST(TintTile, TintsTheSquareInsideThePictureOnly) {
    struct Case {
        int width;
        int height;
    };
    // The sum is 720, above the limit without being pure white.
    const Color nearWhite = rgb(250, 240, 230);
    // The sizes lie below, on and beyond the side of 17: 5 x 3 is tinted whole, 18 x 17 keeps only
    // column 17 near-white, and 1 x 30 keeps rows 17 to 29.
    for (const Case c : {Case{16, 16}, Case{5, 3}, Case{40, 40}, Case{17, 17}, Case{18, 17}, Case{1, 30}, Case{30, 1}}) {
        const auto sheet = share(test_support::solidRaster(c.width, c.height, nearWhite));
        tiles::Tile tile(sheet);
        tiles::TintTile(tile, 200);
        ASSERT_EQ(tile.width(), c.width);
        ASSERT_EQ(tile.height(), c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const bool inSquare = x < tiles::kTintSquare && y < tiles::kTintSquare;
                ASSERT_EQ(tile.pixel(x, y), inSquare ? rgb(0, 200, 0) : nearWhite)
                    << c.width << "x" << c.height << " at " << x << "," << y;
            }
        }
        // The shared sheet itself is never written.
        EXPECT_EQ(sheet->pixel(0, 0), nearWhite);
    }
}

TEST(TintTile, TileWithoutPictureIsLeftAlone) {
    // Width and height are 0, so TintTile's loops run no step. That matters because pixel() reads
    // through the sheet pointer, which is null here.
    tiles::Tile none;
    tiles::TintTile(none, 10);
    EXPECT_TRUE(none.empty());
    tiles::Tile emptySheet(share(Raster()));
    tiles::TintTile(emptySheet, 10);
    EXPECT_TRUE(emptySheet.empty());
}

// A colour table: the glyph takes the entry nearest to each level's green.
TEST(TintTile, IndexedTileTakesTheNearestTableEntry) {
    const std::vector<Color> table{rgb(0, 0, 0), rgb(255, 255, 255), rgb(0, 100, 0), rgb(0, 200, 0), rgb(90, 90, 90)};
    const PixelLayout layout = PixelLayout::indexed(8, table);
    struct Case {
        int level;
        Color expected;
    };
    // The levels sit on either side of 50 and 150, the midpoints between the greens 0, 100 and
    // 200, and leave out the ties themselves: 49 is 49 away from black and 51 from green 100, so
    // it becomes black. Level 255 is nearest to green 200.
    for (const Case c : {Case{0, rgb(0, 0, 0)}, Case{49, rgb(0, 0, 0)}, Case{51, rgb(0, 100, 0)}, Case{149, rgb(0, 100, 0)},
                         Case{151, rgb(0, 200, 0)}, Case{255, rgb(0, 200, 0)}}) {
        Raster sheet = rasterOf(20, 2, layout, platform::kWhite);
        // Inside the square but with a sum of 270, so it must survive the tint.
        sheet.setPixel(1, 1, rgb(90, 90, 90));
        tiles::Tile tile(share(std::move(sheet)));
        tiles::TintTile(tile, c.level);
        EXPECT_EQ(tile.pixel(0, 0), c.expected) << "level " << c.level;
        EXPECT_EQ(tile.pixel(1, 1), rgb(90, 90, 90));
        // Column 17 is the first one outside the square.
        EXPECT_EQ(tile.pixel(17, 0), platform::kWhite);
        EXPECT_EQ(tile.layout(), layout);
    }
}

TEST(TintTile, BlackAndWhiteSheetGivesBlackGlyphsAtEveryLevel) {
    const PixelLayout layout = PixelLayout::indexed(1, {rgb(0, 0, 0), rgb(255, 255, 255)});
    // A green differs from black by at most 255 in one channel, but from white by 255 in both red
    // and blue, so black is the nearer entry even at level 255.
    for (int level = 0; level < 256; ++level) {
        tiles::Tile tile(share(rasterOf(9, 9, layout, platform::kWhite)));
        tiles::TintTile(tile, level);
        // Column 8 is the ninth pixel; at one bit each it lies beyond the row's first byte, so the
        // row copy behind the first write is exercised too.
        ASSERT_EQ(tile.pixel(8, 8), platform::kBlack) << "level " << level;
    }
}

// 16 bits a pixel: the green is what the layout holds of it, not the exact level.
TEST(TintTile, SixteenBitTileReducesTheGreen) {
    for (const auto masks : {platform::kMasks555, platform::kMasks565}) {
        const PixelLayout layout = PixelLayout::masked16(masks);
        int inexact = 0;
        for (int level = 0; level < 256; ++level) {
            // Storing the exact green in a raster of the same layout and reading it back gives the
            // expected value without repeating the rounding rule here.
            Raster probe = rasterOf(1, 1, layout, tiles::tintColor(level));
            tiles::Tile tile(share(rasterOf(2, 2, layout, platform::kWhite)));
            tiles::TintTile(tile, level);
            ASSERT_EQ(tile.pixel(1, 1), probe.pixel(0, 0)) << "level " << level;
            EXPECT_EQ(platform::redOf(tile.pixel(1, 1)), 0u);
            if (tile.pixel(1, 1) != tiles::tintColor(level)) ++inexact;
        }
        // Green has 5 bits in one layout and 6 in the other, so at most 64 of the 256 levels can
        // come back exact and at least 192 must differ.
        EXPECT_GT(inexact, 128);
    }
}

}  // namespace
