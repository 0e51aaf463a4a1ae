/*
 * Checks fillTileSet, which fills the 256 levels of one tile set from a single shared sheet. The
 * main test compares each built tile, pixel by pixel, with a reference that TintTile makes from
 * the same sheet, over several layouts and sizes. The others check that the sheet and glyph are
 * shared, which pixels take the tint, what an empty sheet gives, and that drawing agrees with
 * reading pixels. Sheets come from generators with fixed seeds, so a failure can be repeated.
 */
#include "tiles/tile_set_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/raster.h"
#include "tiles/tint_tile.h"

namespace {

using platform::Color;
using platform::PixelLayout;
using platform::Raster;
using platform::rgb;

// Black and white come first, then random 24-bit colours until the table has the wanted number of
// entries. The generator is taken by reference, so successive calls with the same one give
// different palettes. Repeated colours are possible.
std::vector<Color> paletteOf(int entries, std::mt19937& random) {
    std::vector<Color> table{rgb(0, 0, 0), rgb(255, 255, 255)};
    while (static_cast<int>(table.size()) < entries) table.push_back(random() & 0xFFFFFFu);
    return table;
}

// A sheet whose pixels are a mix of near-white, the colours just at the threshold and
// anything else, in the given layout.
Raster mixedSheet(int width, int height, const PixelLayout& layout, unsigned seed) {
    // The same size, layout and seed give the same sheet each time, as std::mt19937 has a fixed
    // sequence.
    std::mt19937 random(seed);
    const std::vector<Color> picks{rgb(255, 255, 255), rgb(255, 255, 190), rgb(255, 255, 191), rgb(250, 250, 250),
                                   rgb(0, 0, 0),       rgb(20, 90, 200),   rgb(240, 240, 240)};
    Raster sheet(layout);
    // tryReset reports failure by a non-zero result rather than by throwing, so it has to be
    // checked before any pixel is set.
    if (sheet.tryReset(width, height, layout) != 0) throw std::runtime_error("allocation");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) sheet.setPixel(x, y, picks[random() % picks.size()]);
    return sheet;
}

struct LayoutCase {
    const char* name;
    PixelLayout layout;
};

std::vector<LayoutCase> layouts() {
    // One generator serves both random palettes, so the order of the entries below decides their
    // colours.
    std::mt19937 random(7);
    return {
        {"rgb24", PixelLayout::rgb24()},
        {"masked32", PixelLayout::masked32()},
        {"masked32 odd masks", PixelLayout::masked32({0x3FF00000u, 0x000FFC00u, 0x000003FFu})},
        {"masked16 555", PixelLayout::masked16(platform::kMasks555)},
        {"masked16 565", PixelLayout::masked16(platform::kMasks565)},
        {"indexed8", PixelLayout::indexed(8, paletteOf(256, random))},
        {"indexed4", PixelLayout::indexed(4, paletteOf(16, random))},
        {"indexed1", PixelLayout::indexed(1, {rgb(0, 0, 0), rgb(255, 255, 255)})},
    };
}

// The shared, fast form must give, level by level, exactly the tile that TintTile makes
// of a fresh tile of the sheet: every pixel of the whole picture, and the layout.
TEST(FillTileSet, MatchesTintTileOnEveryLevelLayoutAndSize) {
    struct Size {
        int width;
        int height;
    };
    for (const LayoutCase& layoutCase : layouts()) {
        // The sizes lie around the 17 by 17 square that takes the tint: 16 and 17 fit inside it,
        // 40 goes beyond it both ways, and 23 by 9 goes beyond it in width only.
        for (const Size size : {Size{16, 16}, Size{5, 3}, Size{40, 40}, Size{17, 17}, Size{1, 1}, Size{23, 9}}) {
            SCOPED_TRACE(std::string(layoutCase.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            // The seed follows from the size, so each size has its own picture: 5 by 3 gives 5 *
            // 31 + 3 = 158, and 16 by 16 gives 512.
            const auto sheet = std::make_shared<const Raster>(
                mixedSheet(size.width, size.height, layoutCase.layout, static_cast<unsigned>(size.width * 31 + size.height)));
            tiles::TileTable table;
            tiles::fillTileSet(table, 2, sheet);
            for (int level = 0; level < tiles::kLevels; ++level) {
                const tiles::Tile* built = table.entry(tiles::TileTable::index(2, level));
                ASSERT_NE(built, nullptr);
                // The reference starts from the untinted sheet at each level. Reusing one tile
                // would tint pixels that an earlier level had already changed.
                tiles::Tile reference(sheet);
                tiles::TintTile(reference, level);
                ASSERT_EQ(built->width(), size.width);
                ASSERT_EQ(built->height(), size.height);
                ASSERT_EQ(built->layout(), layoutCase.layout);
                for (int x = 0; x < size.width; ++x)
                    for (int y = 0; y < size.height; ++y)
                        ASSERT_EQ(built->pixel(x, y), reference.pixel(x, y)) << "level " << level << " at " << x << "," << y;
            }
            // Only the set's own entries are filled.
            EXPECT_EQ(table.entry(tiles::TileTable::index(1, 255)), nullptr);
            // Sets 1 and 3 are the neighbours of set 2: level 255 of set 1 is the entry just
            // before its range and level 0 of set 3 the one just after, so a build that ran over
            // either end would show here.
            EXPECT_EQ(table.entry(tiles::TileTable::index(3, 0)), nullptr);
        }
    }
}

// The 256 tiles share one sheet and one set of glyph positions: memory is one sheet
// plus 256 small objects.
TEST(FillTileSet, TilesShareTheSheetAndTheGlyph) {
    const auto sheet = std::make_shared<const Raster>(mixedSheet(1000, 1000, PixelLayout::rgb24(), 1));
    tiles::TileTable table;
    tiles::fillTileSet(table, 0, sheet);
    // Set 0 starts at entry 0, so in this test the level serves directly as the index.
    const tiles::SquareMask* glyph = table.entry(0)->glyph();
    ASSERT_NE(glyph, nullptr);
    for (int level = 0; level < tiles::kLevels; ++level) {
        const tiles::Tile* tile = table.entry(level);
        ASSERT_EQ(tile->sheet(), sheet.get());
        ASSERT_EQ(tile->glyph(), glyph);
        // Zero bytes of its own means that the tile has no private copy of the picture. At 1000 by
        // 1000 pixels, a copy in each of 256 tiles would be costly.
        ASSERT_EQ(tile->ownBytes(), 0u);
    }
}

// A true-colour sheet gives 256 distinct greens, and pixels outside the square are the
// same in all 256 tiles (near-white ones included).
TEST(FillTileSet, TrueColourGivesEveryGreenAndKeepsTheRest) {
    Raster sheet = mixedSheet(40, 40, PixelLayout::rgb24(), 3);
    // These four white pixels mark the edges of the square: (0, 0) and (16, 16) are its corners
    // and must be tinted, (17, 16) is one column too far, and (30, 30) is well outside.
    sheet.setPixel(0, 0, platform::kWhite);
    sheet.setPixel(30, 30, platform::kWhite);
    sheet.setPixel(16, 16, platform::kWhite);
    sheet.setPixel(17, 16, platform::kWhite);
    const auto shared = std::make_shared<const Raster>(std::move(sheet));
    tiles::TileTable table;
    tiles::fillTileSet(table, 3, shared);
    std::set<Color> greens;
    for (int level = 0; level < tiles::kLevels; ++level) {
        const tiles::Tile* tile = table.entry(tiles::TileTable::index(3, level));
        // A set drops duplicates, so it reaches 256 only if no two levels give the same colour.
        greens.insert(tile->pixel(0, 0));
        EXPECT_EQ(tile->pixel(16, 16), tiles::tintColor(level));
        EXPECT_EQ(tile->pixel(17, 16), platform::kWhite);
        EXPECT_EQ(tile->pixel(30, 30), platform::kWhite);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (x >= 17 || y >= 17) {
                    // The comparison is with the sheet itself, which also shows that the sheet was
                    // not altered while the levels were built.
                    ASSERT_EQ(tile->pixel(x, y), shared->pixel(x, y));
                }
    }
    EXPECT_EQ(greens.size(), 256u);
    // The two ends of the scale: level 0 tints with black and level 255 with full green.
    EXPECT_EQ(table.entry(tiles::TileTable::index(3, 0))->pixel(0, 0), platform::kBlack);
    EXPECT_EQ(table.entry(tiles::TileTable::index(3, 255))->pixel(0, 0), rgb(0, 255, 0));
}

TEST(FillTileSet, EmptySheetGivesTilesWithoutPicture) {
    tiles::TileTable table;
    // A default-made Raster has no pixels. Each entry must still hold a tile, so callers can tell
    // an empty tile from an absent one.
    tiles::fillTileSet(table, 1, std::make_shared<const Raster>());
    for (int level = 0; level < tiles::kLevels; ++level) {
        const tiles::Tile* tile = table.entry(tiles::TileTable::index(1, level));
        ASSERT_NE(tile, nullptr);
        EXPECT_TRUE(tile->empty());
    }
}

// A tile drawn after the shared build writes the tint where its square is and the
// sheet elsewhere, like a tile that owns the whole picture.
TEST(FillTileSet, BuiltTilesDrawLikeTheirPixels) {
    // At 20 by 18 the sheet is larger than the square both ways, so the drawing has to combine
    // tinted and plain pixels. The palette is made in a lambda because paletteOf needs a named
    // generator to refer to.
    const auto sheet = std::make_shared<const Raster>(mixedSheet(20, 18,
                                                                 PixelLayout::indexed(8,
                                                                                      [] {
                                                                                          std::mt19937 random(5);
                                                                                          return paletteOf(256, random);
                                                                                      }()),
                                                                 9));
    tiles::TileTable table;
    tiles::fillTileSet(table, 0, sheet);
    const tiles::Tile* tile = table.entry(77);
    Raster target(PixelLayout::rgb24());
    ASSERT_EQ(target.tryReset(20, 18, PixelLayout::rgb24()), 0);
    // The target rectangle has the size of the sheet, so nothing is scaled and each pixel can be
    // compared at its own place. The target is 24-bit while the sheet is indexed, so colours are
    // compared, not indices.
    tile->drawScaled(target, {0, 0, 20, 18});
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(target.pixel(x, y), tile->pixel(x, y)) << x << "," << y;
}

}  // namespace
