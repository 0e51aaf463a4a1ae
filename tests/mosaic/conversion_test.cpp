// The conversion's grid, levels, progress, tile drawing and failures, on labelled
// tiles: the tile of set s and level L shows (15x + s, 15y, L) at its pixel (x, y), so
// every result pixel tells which tile, and which of its pixels, it shows.

#include "mosaic/conversion.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

#include "platform/scaled_draw.h"
#include "platform/system_error.h"
#include "tests/mosaic/mosaic_test_support.h"

namespace {

using mosaic::MosaicSettings;
using mosaic_test::bytesOf;
using mosaic_test::labelColor;
using mosaic_test::rgbRaster;
using platform::Color;
using platform::Raster;
using platform::rgb;

// Session, tileSetsFromSeed and seedAfter all start from this value, so a test can replay the
// exact draws a conversion made and know each cell's tile set.
constexpr std::uint32_t kSeed = 2024;

// The program-wide objects of one run, and the result view's picture.
struct Session {
    // A new session has made no draws, so draw n of its first conversion is element n of
    // tileSetsFromSeed. A second conversion carries on from where the first stopped.
    explicit Session(std::unique_ptr<tiles::TileTable> t = mosaic_test::labelledTable()) : table(std::move(t)) {
        random.setSeed(kSeed);
    }

    // shown is assigned only once convertToMosaic has returned. When it throws, shown still holds
    // the last successful picture, which the failure tests rely on.
    Raster convert(const MosaicSettings& settings, platform::Graphic* source) {
        Raster picture = mosaic::convertToMosaic(settings, source, work, result, *table, random, progress);
        shown = picture;
        return picture;
    }
    // The wrapping graphic lives until the conversion returns, so tests can pass a temporary
    // raster.
    Raster convert(const MosaicSettings& settings, Raster source) {
        platform::RasterGraphic graphic(std::move(source));
        return convert(settings, &graphic);
    }

    std::unique_ptr<tiles::TileTable> table;
    // work and result outlive a conversion: the next one resizes them and keeps the overlapping
    // pixels, and several tests below depend on what was left in them.
    Raster work;
    Raster result{platform::PixelLayout::rgb24()};
    platform::Random random;
    mosaic_test::RecordingProgress progress;
    // Empty until the first conversion succeeds.
    std::optional<Raster> shown;
};

MosaicSettings settings(int symbolSize, int brightnessFactor, int finalScale) {
    MosaicSettings s;
    s.symbolSize = symbolSize;
    s.brightnessFactor = brightnessFactor;
    s.finalScale = finalScale;
    return s;
}

// The tile sets drawn for count cells from the fixed seed.
std::vector<int> tileSetsFromSeed(int count) {
    platform::Random random;
    random.setSeed(kSeed);
    std::vector<int> sets;
    for (int i = 0; i < count; ++i) sets.push_back(random.drawTileSet());
    return sets;
}

// The seed a run must end with if it drew exactly this many tile sets. Comparing it with the
// session's seed checks the number of draws without recording them.
std::uint32_t seedAfter(int draws) {
    platform::Random random;
    random.setSeed(kSeed);
    for (int i = 0; i < draws; ++i) random.drawTileSet();
    return random.seed();
}

// Progress is reported once per cell and the cells go column by column, so each column's position
// appears once per row: {0, 12} with 2 rows becomes 0, 0, 12, 12.
std::vector<int> repeatEach(const std::vector<int>& values, int times) {
    std::vector<int> out;
    for (int v : values)
        for (int i = 0; i < times; ++i) out.push_back(v);
    return out;
}

// Reads the level from the blue channel of a labelled tile. It means something only where a tile
// was drawn: an untouched white pixel also reads as 255.
int levelAt(const Raster& result, int x, int y) { return static_cast<int>(platform::blueOf(result.pixel(x, y))); }

// The grid has side / block + 1 cells in each direction, here 100 / 8 + 1 = 13. The last column
// and row start at 96, so only 4 of their 8 pixels lie inside the picture.
TEST(Conversion, InitialChoicesOnA100PixelSquare) {
    Session session;
    const Raster picture = session.convert(settings(8, 1, 1), rgbRaster(100, 100, platform::kWhite));
    ASSERT_EQ(picture.width(), 100);
    ASSERT_EQ(picture.height(), 100);
    // 13 columns of 13 cells: positions 0, 8, ... 96, each once per cell of its column.
    std::vector<int> columns;
    for (int u = 0; u <= 12; ++u) columns.push_back(8 * u);
    EXPECT_EQ(session.progress.positions, repeatEach(columns, 13));
    // One tile set is drawn per cell: 13 x 13 = 169.
    EXPECT_EQ(session.random.seed(), seedAfter(169));

    const std::vector<int> sets = tileSetsFromSeed(169);
    for (int u = 0; u <= 12; ++u)
        for (int v = 0; v <= 12; ++v) {
            // A full white block is 255; column or row 12 holds 32 of 64 samples (127),
            // the corner 16 (63).
            const int inside = (u < 12 ? 8 : 4) * (v < 12 ? 8 : 4);
            // 765 is the sum of a white pixel's three channels and 192 is 8 x 8 x 3, the samples
            // of a whole block. The divisor stays the same at the edges, so the part outside
            // darkens the cell.
            const int level = std::min(255, inside * 765 / 192);
            // Tile sets are drawn down each column before the next, so cell (u, v) has draw u * 13
            // + v.
            const int tileSet = sets[static_cast<std::size_t>(u * 13 + v)];
            for (int i = 0; i < 8 && 8 * u + i < 100; ++i)
                for (int j = 0; j < 8 && 8 * v + j < 100; ++j) {
                    // The tile is 17 pixels a side and is scaled to the 8 of the cell by nearest
                    // source pixel, so the label names the tile pixel that must appear here.
                    const Color expected = labelColor(platform::nearestSourceIndex(i, 8, 17),
                                                      platform::nearestSourceIndex(j, 8, 17), tileSet, level);
                    ASSERT_EQ(picture.pixel(8 * u + i, 8 * v + j), expected)
                        << "cell " << u << "," << v << " pixel " << i << "," << j;
                }
        }
    EXPECT_EQ(bytesOf(picture), bytesOf(session.result));
}

// A side that is an exact multiple of the block still gets the extra cell: 8 / 4 + 1 = 3 columns
// and rows, the third starting at 8, just past the picture. Those cells must still report progress
// and use up a draw, or every later cell would get another tile set.
TEST(Conversion, CellsWhollyOutsideDrawProgressAndTileSetsButNoPixel) {
    Session session;
    const Raster picture = session.convert(settings(4, 1, 1), rgbRaster(8, 8, rgb(30, 60, 90)));
    EXPECT_EQ(session.progress.positions, (std::vector<int>{0, 0, 0, 50, 50, 50, 100, 100, 100}));
    EXPECT_EQ(session.random.seed(), seedAfter(9));
    // All 9 draws are needed although 4 cells are visible: each column uses 3, so cell (1, 0) has
    // draw 3, not draw 2.
    const std::vector<int> sets = tileSetsFromSeed(9);
    // Cells (0..1, 0..1) cover the picture; their level is the block's mean 60.
    for (int u = 0; u < 2; ++u)
        for (int v = 0; v < 2; ++v)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    ASSERT_EQ(picture.pixel(4 * u + i, 4 * v + j),
                              labelColor(platform::nearestSourceIndex(i, 4, 17), platform::nearestSourceIndex(j, 4, 17),
                                         sets[static_cast<std::size_t>(u * 3 + v)], 60));
}

// At symbol size 4 and scale 4 a block is one source pixel, so columns are 12.5 percent apart. The
// halves go to the even neighbour: 12.5 gives 12, 37.5 gives 38, 62.5 gives 62 and 87.5 gives 88.
TEST(Conversion, ProgressOfAnEightPixelWideSourceAtFourTimesTheSize) {
    Session session;
    session.convert(settings(4, 1, 4), rgbRaster(8, 1, platform::kWhite));
    // 9 columns of 2 rows (the single source row gives rows 0 and 1).
    EXPECT_EQ(session.progress.positions, repeatEach({0, 12, 25, 38, 50, 62, 75, 88, 100}, 2));
}

TEST(Conversion, TenBySixCountsOutsideSamplesAsBlack) {
    Session session;
    const Raster picture = session.convert(settings(4, 1, 1), rgbRaster(10, 6, platform::kWhite));
    EXPECT_EQ(session.progress.positions, (std::vector<int>{0, 0, 40, 40, 80, 80}));
    // Cell (2, 1): 4 of its 16 samples inside, still divided by 48: 4 * 765 / 48 = 63.
    EXPECT_EQ(levelAt(picture, 8, 4), 63);
    // The last pixel of the picture belongs to the same cell (2, 1), so it has the same level.
    EXPECT_EQ(levelAt(picture, 9, 5), 63);
    EXPECT_EQ(levelAt(picture, 0, 0), 255);  // a full block
    EXPECT_EQ(levelAt(picture, 8, 0), 127);  // (2, 0): 8 of 16 inside
    EXPECT_EQ(levelAt(picture, 0, 4), 127);  // (0, 1): 8 of 16 inside
}

// 3 / 8 + 1 = 1, so a single cell covers the picture. Its tile is scaled to the full 8 x 8 and cut
// off at 3 x 3, not shrunk to fit, hence the 8 in the expected indices.
TEST(Conversion, ASourceSmallerThanOneCellShowsTheTopLeftOfItsScaledTile) {
    Session session;
    const Raster picture = session.convert(settings(8, 1, 1), rgbRaster(3, 3, rgb(255, 255, 255)));
    EXPECT_EQ(session.progress.positions, std::vector<int>{0});
    ASSERT_EQ(picture.width(), 3);
    ASSERT_EQ(picture.height(), 3);
    const int tileSet = tileSetsFromSeed(1)[0];
    // 9 of the 64 samples are inside and white: 6885 / 192 is 35.86, rounded down.
    const int level = 9 * 765 / 192;  // 35
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(picture.pixel(x, y),
                      labelColor(platform::nearestSourceIndex(x, 8, 17), platform::nearestSourceIndex(y, 8, 17), tileSet, level));
}

// A level is the block's channel sum divided by D and capped at 255, where D is 3 x block side
// squared / brightness factor in whole numbers. For (4, 2, 4) the block is one pixel and D = 3 / 2
// = 1. For (16, 4, 1) D = 768 / 4 = 192, so a block of 63s gives 48384 / 192 = 252, and one of 64s
// gives 256, capped to 255.
TEST(Conversion, LevelsOfUniformBlocks) {
    struct Case {
        MosaicSettings settings;
        int side;  // of the uniform source
        Color colour;
        int level;
    };
    const Case cases[] = {
        {settings(16, 1, 1), 1, platform::kWhite, 0},  // one pixel of 256 samples: 765 div 768
        {settings(16, 4, 1), 1, platform::kWhite, 3},  // 765 div 192
        {settings(4, 2, 4), 1, rgb(40, 50, 60), 150},  // D = 1: the plain sum
        {settings(4, 1, 4), 1, rgb(40, 50, 60), 50},   // D = 3
        {settings(16, 4, 1), 16, rgb(63, 63, 63), 252},  {settings(16, 4, 1), 16, rgb(64, 64, 64), 255},
        {settings(16, 4, 1), 16, platform::kWhite, 255},  // e = 1020, capped
        {settings(8, 1, 2), 4, rgb(0, 0, 255), 85},
    };
    for (const Case& c : cases) {
        const MosaicSettings& s = c.settings;
        SCOPED_TRACE(::testing::Message() << "S=" << s.symbolSize << " M=" << s.brightnessFactor << " F=" << s.finalScale);
        // A session per case, so that no pixels of an earlier case are left in the work or result
        // raster.
        Session session;
        const Raster picture = session.convert(s, rgbRaster(c.side, c.side, c.colour));
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(levelAt(picture, 0, 0), c.level);
    }
    // M = 1: the block's mean rounded down, at every symbol size and scale.
    for (int symbolSize : {4, 8, 16})
        for (int finalScale : {1, 2, 4}) {
            Session session;
            const MosaicSettings s = settings(symbolSize, 1, finalScale);
            // The source is exactly one block. Each pixel sums to 384 and D is 3 per pixel, so the
            // level is 128 for every block side from 1 to 16.
            const Raster picture = session.convert(s, rgbRaster(s.blockSize(), s.blockSize(), rgb(100, 128, 156)));
            EXPECT_EQ(levelAt(picture, 0, 0), 128) << "S=" << symbolSize << " F=" << finalScale;
        }
}

TEST(Conversion, DoubleScaleMakesEachCellStandForASmallerBlock) {
    Session session;
    Raster source = rgbRaster(4, 2, rgb(0, 0, 0));
    // The first pixel right of the 2 x 2 block at the left. If a cell stood for 4 source pixels,
    // it would raise the level of cell 0 instead of cell 1.
    source.setPixel(2, 0, rgb(120, 120, 120));  // inside the second 2 x 2 block
    const Raster picture = session.convert(settings(4, 1, 2), source);
    ASSERT_EQ(picture.width(), 8);
    ASSERT_EQ(picture.height(), 4);
    EXPECT_EQ(levelAt(picture, 0, 0), 0);
    EXPECT_EQ(levelAt(picture, 4, 0), 360 / 12);  // one pixel of (120, 120, 120) over D = 12
}

TEST(Conversion, AbsentEntriesAndTilesWithoutPictureKeepWhatTheResultHeld) {
    // Set 0 complete, set 1 without pictures, sets 2 and 3 absent.
    auto partialTable = [] {
        // Covers both ways an entry can draw nothing: a tile object that has no picture (set 1)
        // and no entry at all (sets 2 and 3).
        auto table = mosaic_test::labelledTable();
        for (int level = 0; level < 256; ++level) {
            table->set(tiles::TileTable::index(1, level), std::make_unique<tiles::Tile>());
            table->release(tiles::TileTable::index(2, level));
            table->release(tiles::TileTable::index(3, level));
        }
        return table;
    };
    const Raster source = mosaic_test::noiseRaster(40, 24, 5);
    const MosaicSettings s = settings(4, 1, 1);
    // 40 / 4 + 1 = 11 columns and 24 / 4 + 1 = 7 rows. The last of each lie outside the picture
    // but still draw, so the loops below stop at 10 and 6 while the index keeps 7 per column.
    const std::vector<int> sets = tileSetsFromSeed(11 * 7);

    Session session(partialTable());
    const Raster first = session.convert(s, source);
    // One pixel per cell is probed, at offset (1, 2), and these are the tile pixels it shows after
    // scaling from 17 to 4.
    const int tileX = platform::nearestSourceIndex(1, 4, 17);
    const int tileY = platform::nearestSourceIndex(2, 4, 17);
    for (int u = 0; u < 10; ++u)
        for (int v = 0; v < 6; ++v) {
            const int tileSet = sets[static_cast<std::size_t>(u * 7 + v)];
            const Color pixel = first.pixel(4 * u + 1, 4 * v + 2);
            if (tileSet == 0) {
                // In set 0 the red label is 15x + 0, so red and green give the tile pixel alone.
                // The level in blue varies with the noise and is not compared.
                EXPECT_EQ(platform::redOf(pixel), static_cast<std::uint32_t>(15 * tileX)) << u << "," << v;
                EXPECT_EQ(platform::greenOf(pixel), static_cast<std::uint32_t>(15 * tileY)) << u << "," << v;
            } else {
                // The result raster was empty before this run, and growing it fills the new area
                // with white, which shows through where no tile is drawn.
                EXPECT_EQ(pixel, platform::kWhite) << u << "," << v;
            }
        }

    // A second conversion keeps the previous result in the cells that draw nothing.
    Session full;
    const Raster previous = full.convert(s, mosaic_test::noiseRaster(40, 24, 6));
    const std::vector<std::uint8_t> previousBytes = bytesOf(previous);
    // Only the table is replaced. The result raster and the generator carry over from the complete
    // run, which is what the second conversion is tested against.
    full.table = partialTable();
    const Raster second = full.convert(s, source);
    // The first conversion used draws 0 to 76, so cell (u, v) of the second has draw 77 + u * 7 +
    // v.
    const std::vector<int> bothSets = tileSetsFromSeed(2 * 77);
    for (int u = 0; u < 10; ++u)
        for (int v = 0; v < 6; ++v)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    const int x = 4 * u + i;
                    const int y = 4 * v + j;
                    const Color pixel = second.pixel(x, y);
                    if (bothSets[static_cast<std::size_t>(77 + u * 7 + v)] == 0) {
                        EXPECT_EQ(platform::redOf(pixel),
                                  static_cast<std::uint32_t>(15 * platform::nearestSourceIndex(i, 4, 17)));
                        EXPECT_EQ(platform::greenOf(pixel),
                                  static_cast<std::uint32_t>(15 * platform::nearestSourceIndex(j, 4, 17)));
                    } else {
                        EXPECT_EQ(pixel, previous.pixel(x, y)) << x << "," << y;
                    }
                }
    // And the earlier result picture did not change under it.
    EXPECT_EQ(bytesOf(previous), previousBytes);
}

TEST(Conversion, TheResultPictureIsIndependentOfTheWorkingRaster) {
    Session session;
    const Raster picture = session.convert(settings(8, 1, 1), mosaic_test::noiseRaster(30, 20, 1));
    const std::vector<std::uint8_t> before = bytesOf(picture);
    // Changes the first and the last pixel of the 30 x 20 working raster directly. The returned
    // picture must not show either change.
    session.result.setPixel(0, 0, rgb(1, 2, 3));
    session.result.setPixel(29, 19, rgb(4, 5, 6));
    EXPECT_EQ(bytesOf(picture), before);
    // A next conversion of another picture of the same size leaves it too.
    session.convert(settings(8, 1, 1), mosaic_test::noiseRaster(30, 20, 2));
    EXPECT_EQ(bytesOf(picture), before);
}

TEST(Conversion, TheSameSourceTwiceKeepsTheSizeAndLevelsAndDrawsNewTileSets) {
    Session session;
    const Raster source = mosaic_test::noiseRaster(33, 17, 9);
    const Raster first = session.convert(settings(8, 2, 2), source);
    const Raster second = session.convert(settings(8, 2, 2), source);
    ASSERT_EQ(second.width(), 66);
    ASSERT_EQ(second.height(), 34);
    // Blocks are 8 / 2 = 4 source pixels, giving 33 / 4 + 1 = 9 columns and 17 / 4 + 1 = 5 rows,
    // drawn for in both conversions.
    EXPECT_EQ(session.random.seed(), seedAfter(2 * 9 * 5));
    bool anotherSet = false;
    for (int u = 0; u < 9; ++u)
        for (int v = 0; v < 5; ++v) {
            const int x = std::min(8 * u, 65);
            const int y = std::min(8 * v, 33);
            if (8 * u >= 66 || 8 * v >= 34) continue;
            EXPECT_EQ(levelAt(first, x, y), levelAt(second, x, y));
            // Both pictures show the same tile pixel here, so the 15x part of red is equal and a
            // difference can come only from the set. Two draws may agree by chance, so one
            // differing cell is enough.
            anotherSet = anotherSet || platform::redOf(first.pixel(x, y)) != platform::redOf(second.pixel(x, y));
        }
    EXPECT_TRUE(anotherSet);
}

// The work raster is resized, not cleared, before the source draws itself. What the source leaves
// unpainted is therefore sampled from the previous conversion, or from the white of a new raster
// if there was none.
TEST(Conversion, ATransparentSourceOverAnEarlierLargerOneSamplesTheEarlierPixels) {
    const MosaicSettings s = settings(4, 1, 1);
    mosaic_test::PartlyPaintingGraphic icon(rgbRaster(8, 4, platform::kBlack), 4);  // paints its left half

    Session afterLarger;
    afterLarger.convert(s, rgbRaster(20, 20, rgb(90, 90, 90)));
    const Raster picture = afterLarger.convert(s, &icon);
    EXPECT_EQ(afterLarger.work.pixel(5, 1), rgb(90, 90, 90));
    EXPECT_EQ(levelAt(picture, 0, 0), 0);
    // The second cell covers the unpainted half: the grey of 90 left by the 20 x 20 source, whose
    // mean is 90.
    EXPECT_EQ(levelAt(picture, 4, 0), 90);

    Session firstOfRun;
    const Raster alone = firstOfRun.convert(s, &icon);
    EXPECT_EQ(firstOfRun.work.pixel(5, 1), platform::kWhite);
    EXPECT_EQ(levelAt(alone, 4, 0), 255);
}

// ---- Failures -------------------------------------------------------------------

struct Snapshot {
    std::vector<std::uint8_t> work, result, shown;
    // Only the number of positions is kept: the tests ask whether any progress was reported since
    // the snapshot.
    std::size_t positions;
    std::uint32_t seed;
};

Snapshot snapshot(const Session& s) {
    // Before any successful conversion there is no shown picture, and its bytes are taken as
    // empty.
    return {bytesOf(s.work), bytesOf(s.result), s.shown ? bytesOf(*s.shown) : std::vector<std::uint8_t>{},
            s.progress.positions.size(), s.random.seed()};
}

// Returns the error's message, or "no failure" if the conversion succeeds, so a missing error
// shows up as a plain mismatch. Exceptions other than platform::Error pass through and fail the
// test.
std::string failureOf(Session& session, const MosaicSettings& s, platform::Graphic* source) {
    try {
        session.convert(s, source);
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "no failure";
}

// With 4, 4, 4 a block is one pixel and D = 3 / 4 = 0 in whole numbers. The division comes after
// the source is drawn into work and the result is resized, so both show the new source's size,
// while progress, seed and the shown picture stay as they were.
TEST(ConversionFailure, DivisionByZeroAfterTheResizesBeforeAnyProgressOrTile) {
    Session session;
    session.convert(settings(8, 1, 1), rgbRaster(5, 3, rgb(7, 7, 7)));
    const Snapshot before = snapshot(session);
    platform::RasterGraphic source(mosaic_test::noiseRaster(4, 6, 4));
    EXPECT_EQ(failureOf(session, settings(4, 4, 4), &source), "Division by zero");
    EXPECT_EQ(bytesOf(session.work), bytesOf(source.raster()));
    ASSERT_EQ(session.result.width(), 16);
    ASSERT_EQ(session.result.height(), 24);
    // The resize rule: the earlier result top-left, white elsewhere.
    Raster expected = rgbRaster(16, 24, platform::kWhite);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) expected.setPixel(x, y, session.shown->pixel(x, y));
    // shown still holds the 5 x 3 picture here because the failed call never replaced it, so it
    // can supply the expected top-left pixels.
    EXPECT_EQ(bytesOf(session.result), bytesOf(expected));
    EXPECT_EQ(session.progress.positions.size(), before.positions);
    EXPECT_EQ(session.random.seed(), before.seed);
    EXPECT_EQ(bytesOf(*session.shown), before.shown);
}

// A width of 0 still gives 0 / 4 + 1 = 1 column, so the loop is entered and the first position is
// 0 divided by 0. That happens before the cell's tile set is drawn, hence the unchanged seed.
TEST(ConversionFailure, ZeroWidthFailsAtTheFirstProgressValue) {
    Session session;
    session.convert(settings(8, 1, 1), rgbRaster(5, 3, rgb(7, 7, 7)));
    const Snapshot before = snapshot(session);
    mosaic_test::SizedGraphic empty(0, 6);
    EXPECT_EQ(failureOf(session, settings(8, 1, 2), &empty), "Invalid floating point operation");
    EXPECT_EQ(session.work.width(), 0);
    EXPECT_EQ(session.work.height(), 6);
    EXPECT_EQ(session.result.width(), 0);
    EXPECT_EQ(session.result.height(), 12);
    EXPECT_EQ(session.progress.positions.size(), before.positions);
    EXPECT_EQ(session.random.seed(), before.seed);
    EXPECT_EQ(bytesOf(*session.shown), before.shown);
}

// Both failures apply to this source. The divisor is worked out before the first progress value,
// so its message wins.
TEST(ConversionFailure, ZeroWidthWithAZeroDivisorReportsTheDivisor) {
    Session session;
    mosaic_test::SizedGraphic empty(0, 0);
    EXPECT_EQ(failureOf(session, settings(4, 4, 4), &empty), "Division by zero");
}

// A height of 0 gives one row of cells, all outside the picture, so the 9 / 4 + 1 = 3 columns
// report progress and nothing is drawn. The positions are 0, 44.4 and 88.9 percent, rounded to the
// nearest.
TEST(Conversion, ZeroHighSourceSucceedsWithAnEmptyResult) {
    Session session;
    session.convert(settings(4, 1, 1), rgbRaster(6, 6, rgb(7, 7, 7)));
    mosaic_test::SizedGraphic flat(9, 0);
    // Drops the positions of the 6 x 6 conversion so that only those of the flat source are
    // compared.
    session.progress.positions.clear();
    const Raster picture = session.convert(settings(4, 1, 1), &flat);
    EXPECT_EQ(picture.width(), 9);
    EXPECT_EQ(picture.height(), 0);
    EXPECT_EQ(picture.pixelBytes(), 0u);
    EXPECT_EQ(session.progress.positions, (std::vector<int>{0, 44, 89}));
}

// The work raster takes the source's size before the source is asked to draw, and the result
// raster is resized only afterwards. A drawing error therefore leaves a resized work raster and an
// unchanged result.
TEST(ConversionFailure, TheSourcesDrawingFailureLeavesTheResultUntouched) {
    Session session;
    session.convert(settings(8, 1, 1), rgbRaster(5, 3, rgb(7, 7, 7)));
    const Snapshot before = snapshot(session);
    mosaic_test::SizedGraphic broken(10, 2, "JPEG error #21");
    EXPECT_EQ(failureOf(session, settings(8, 1, 1), &broken), "JPEG error #21");
    EXPECT_EQ(session.work.width(), 10);
    EXPECT_EQ(session.work.height(), 2);
    EXPECT_EQ(bytesOf(session.result), before.result);
    EXPECT_EQ(session.progress.positions.size(), before.positions);
    EXPECT_EQ(session.random.seed(), before.seed);
}

// The sides of the work raster are set one after the other, width first. At the old height of 3
// the new width can still be provided; the height of 100000 cannot, and the raster stays at 100000
// x 3.
TEST(ConversionFailure, AWorkRasterTheSystemCannotProvide) {
    Session session;
    session.convert(settings(8, 1, 1), rgbRaster(5, 3, rgb(7, 7, 7)));
    const Snapshot before = snapshot(session);
    mosaic_test::SizedGraphic huge(100000, 100000);
    EXPECT_EQ(failureOf(session, settings(8, 1, 1), &huge), platform::systemErrorText(ENOMEM));
    EXPECT_EQ(session.work.width(), 100000);  // the width was set, the height failed
    EXPECT_EQ(session.work.height(), 3);
    EXPECT_EQ(bytesOf(session.result), before.result);
    EXPECT_EQ(session.random.seed(), before.seed);
}

// Four times the width is 2,400,000,000, more than a 32-bit int can hold. The result raster is
// resized height first, the other way round from the work raster, so its height has already
// changed when the width is refused.
TEST(ConversionFailure, AResultWidthNoRasterCanHave) {
    // 600,000,000 x 0 fits the work raster (no pixels) but not 4 times that in a side.
    Session session;
    // Set directly instead of by a conversion, so that the result has a size to lose while the
    // progress list is still empty.
    session.result = rgbRaster(5, 3, rgb(7, 7, 7));
    mosaic_test::SizedGraphic wide(600000000, 0);
    EXPECT_EQ(failureOf(session, settings(16, 1, 4), &wide), "Out of system resources");
    EXPECT_EQ(session.result.height(), 0);  // the height step ran
    EXPECT_EQ(session.result.width(), 5);
    EXPECT_TRUE(session.progress.positions.empty());
}

// The missing source is reported before either raster is resized. The conversion beforehand gives
// the session contents, so that a stray resize or draw would show in the snapshot.
TEST(ConversionFailure, NoPictureOpenedTouchesNothing) {
    Session session;
    session.convert(settings(8, 1, 1), rgbRaster(5, 3, rgb(7, 7, 7)));
    const Snapshot before = snapshot(session);
    EXPECT_EQ(failureOf(session, settings(8, 1, 1), nullptr), mosaic::kNoSourcePictureMessage);
    const Snapshot after = snapshot(session);
    EXPECT_EQ(after.work, before.work);
    EXPECT_EQ(after.result, before.result);
    EXPECT_EQ(after.shown, before.shown);
    EXPECT_EQ(after.positions, before.positions);
    EXPECT_EQ(after.seed, before.seed);
}

}  // namespace
