/*
 * Checks how the tile table is built from four sheet files, at which entry a failing build stops,
 * and how start-up and shut-down treat the table, the rasters and the random generator. The
 * SheetFolder tests write four small sheets into a temporary folder, spoil or replace some where
 * needed, build the table and read its entries back. Each default sheet has its own side, 10 to
 * 13, so a tile's width tells which set's sheet it came from. The remaining tests use the sheets
 * in the source tree's assets folder instead.
 */
#include "tiles/tile_table_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "formats/bmp/bmp_writer.h"
#include "platform/byte_order.h"
#include "platform/error.h"
#include "platform/random.h"
#include "tests/support/test_support.h"
#include "tiles/start_up.h"
#include "tiles/tint_tile.h"

namespace {

using platform::Color;
using platform::Raster;
using platform::rgb;
using tiles::TileTable;

namespace fs = std::filesystem;

// Not near-white, so the tint must leave it alone even inside the square; expectFinished relies on
// this at pixel (1, 0).
constexpr Color kGround = rgb(10, 20, 30);

// A 24-bit sheet: ground everywhere, near-white where glyph says so.
std::vector<std::uint8_t> sheetBytes(int width, int height, const std::function<bool(int, int)>& glyph) {
    Raster sheet = test_support::solidRaster(width, height, kGround);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (glyph(x, y)) sheet.setPixel(x, y, platform::kWhite);
    return formats::bmp::encodeBmp24(sheet);
}

// Pixel (0, 0) is glyph and (1, 0) is ground for a side of 2 or more, which gives expectFinished
// one tinted and one untouched pixel to read.
std::vector<std::uint8_t> diagonalSheet(int side) {
    return sheetBytes(side, side, [](int x, int y) { return x == y; });
}

using platform::appendLe16;
using platform::appendLe32;

// An uncompressed indexed BMP (40-byte header, bottom-up rows).
std::vector<std::uint8_t> indexedBmp(int width, int height, int bits, const std::vector<Color>& palette,
                                     const std::function<std::uint32_t(int, int)>& indexAt) {
    // Rows are padded to whole 32-bit words: 12 pixels of 1 bit give (12 + 31) / 32 * 4 = 4 bytes,
    // and 12 pixels of 8 bits give (96 + 31) / 32 * 4 = 12.
    const std::uint32_t rowSize = (static_cast<std::uint32_t>(width * bits) + 31) / 32 * 4;
    // 14 bytes of file header and 40 of info header come before the palette, at 4 bytes an entry,
    // so a two-colour image has its pixels at 54 + 8 = 62.
    const std::uint32_t offset = 54 + static_cast<std::uint32_t>(palette.size()) * 4;
    std::vector<std::uint8_t> out{'B', 'M'};
    appendLe32(out, offset + rowSize * static_cast<std::uint32_t>(height));
    appendLe32(out, 0);
    appendLe32(out, offset);
    appendLe32(out, 40);
    appendLe32(out, static_cast<std::uint32_t>(width));
    appendLe32(out, static_cast<std::uint32_t>(height));
    appendLe16(out, 1);
    appendLe16(out, static_cast<std::uint32_t>(bits));
    appendLe32(out, 0);
    appendLe32(out, rowSize * static_cast<std::uint32_t>(height));
    appendLe32(out, 0);
    appendLe32(out, 0);
    appendLe32(out, static_cast<std::uint32_t>(palette.size()));
    appendLe32(out, 0);
    // Little-endian order puts blue in the first byte, then green, red and a zero, as a BMP
    // palette entry is laid out.
    for (Color c : palette) appendLe32(out, platform::blueOf(c) | platform::greenOf(c) << 8 | platform::redOf(c) << 16);
    for (int y = height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(rowSize, 0);
        for (int x = 0; x < width; ++x) {
            const std::size_t bit = static_cast<std::size_t>(x * bits);
            // The leftmost pixel takes the highest bits of its byte: at 1 bit, x = 3 is shifted by
            // 8 - 1 - 3 = 4, while at 8 bits the shift is 0. The values are OR-ed in, so an index
            // must fit in the given bits or it could spill into a neighbour.
            row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | indexAt(x, y) << (8 - bits - bit % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// A folder with the four sheets; each test then spoils the one it needs.
class SheetFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (int set = 0; set < tiles::kTileSets; ++set) writeSheet(set, diagonalSheet(10 + set));
    }
    void writeSheet(int set, const std::vector<std::uint8_t>& bytes) {
        test_support::writeBytes(dir_ / std::string(tiles::kSheetNames[static_cast<std::size_t>(set)]), bytes);
    }
    fs::path sheetFile(int set) const { return dir_ / std::string(tiles::kSheetNames[static_cast<std::size_t>(set)]); }

    // Builds from the folder as the working directory, returning the message of the
    // failure, or "" when the build went through.
    std::string buildInFolder(TileTable& table) {
        // The sheet names are relative, so the build finds these files only while the process
        // stands in this folder.
        test_support::ScopedWorkingDirectory cwd(dir_.path());
        try {
            tiles::buildTileTable(table);
        } catch (const platform::Error& error) {
            return error.message();
        }
        return "";
    }

    test_support::TempDir dir_;
};

// Checks the half-open range from..to. The level is the index modulo 256, since a set's tiles are
// stored in level order: entry 513 is set 2, level 1. A failed ASSERT leaves this helper at the
// first bad entry but does not end the calling test.
void expectFinished(const TileTable& table, int from, int to, int side) {
    for (int index = from; index < to; ++index) {
        const tiles::Tile* tile = table.entry(index);
        ASSERT_NE(tile, nullptr) << index;
        ASSERT_EQ(tile->width(), side) << index;
        ASSERT_EQ(tile->pixel(0, 0), tiles::tintColor(index % tiles::kLevels)) << index;
        ASSERT_EQ(tile->pixel(1, 0), kGround) << index;
    }
}

// A null entry is one the build never reached, unlike an entry with an empty tile, which
// expectWithoutPicture checks.
void expectAbsent(const TileTable& table, int from, int to) {
    for (int index = from; index < to; ++index) ASSERT_EQ(table.entry(index), nullptr) << index;
}

// Such an entry marks where a failed build stopped, because the empty tile stands there while its
// sheet is read; an empty sheet file gives the same result for a whole set.
void expectWithoutPicture(const TileTable& table, int index) {
    ASSERT_NE(table.entry(index), nullptr) << index;
    EXPECT_TRUE(table.entry(index)->empty()) << index;
}

TEST_F(SheetFolder, CompleteBuildFillsEverySetFromItsOwnSheet) {
    TileTable table;
    ASSERT_EQ(buildInFolder(table), "");
    for (int set = 0; set < tiles::kTileSets; ++set)
        expectFinished(table, TileTable::index(set, 0), TileTable::index(set, 255) + 1, 10 + set);
    // All 256 tiles of a set share their set's sheet, and the sets do not share.
    EXPECT_EQ(table.entry(0)->sheet(), table.entry(255)->sheet());
    EXPECT_NE(table.entry(0)->sheet(), table.entry(256)->sheet());
}

TEST_F(SheetFolder, MissingFirstSheetLeavesOneTileWithoutPictureAndTheGeneratorUnseeded) {
    fs::remove(sheetFile(0));
    Raster work;
    Raster result;
    TileTable table;
    platform::Random random;
    std::string message;
    {
        test_support::ScopedWorkingDirectory cwd(dir_.path());
        try {
            // The other three sheets are still there, so the working directory counts as holding
            // sheets: the folder search stops at it, and the message names this one place rather
            // than adding the installed folder.
            tiles::formCreate(work, result, table, random);
        } catch (const platform::Error& error) {
            message = error.message();
        }
    }
    EXPECT_EQ(message,
              "Cannot open file \"" + (fs::canonical(dir_.path()) / "quorvex.bmp").string() + "\". No such file or directory");
    expectWithoutPicture(table, 0);
    expectAbsent(table, 1, tiles::kEntries);
    EXPECT_EQ(random.seed(), 0u);
    // The working rasters were made before the table.
    EXPECT_EQ(result.format(), platform::PixelFormat::Rgb24);
    EXPECT_EQ(work.format(), Raster().format());
}

TEST_F(SheetFolder, MissingThirdSheetKeepsTheFirstTwoSets) {
    fs::remove(sheetFile(2));
    TileTable table;
    EXPECT_EQ(buildInFolder(table),
              "Cannot open file \"" + (fs::canonical(dir_.path()) / "quorvex3.bmp").string() + "\". No such file or directory");
    expectFinished(table, 0, 256, 10);
    expectFinished(table, 256, 512, 11);
    expectWithoutPicture(table, 512);
    expectAbsent(table, 513, tiles::kEntries);
}

// Every refusal of the reader stops the build the same way, with the reader's message.
TEST_F(SheetFolder, RefusedSheetStopsAtLevelZeroOfItsSet) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string message;
    };
    std::vector<std::uint8_t> notBm = diagonalSheet(12);
    notBm[0] = 'X';
    std::vector<std::uint8_t> twoPlanes = diagonalSheet(12);
    // Byte 26 is the low byte of the plane count: 14 bytes of file header, then 4 each for header
    // size, width and height.
    twoPlanes[26] = 2;
    const std::vector<Case> cases{
        {"shorter than the file header",
         [this] {
             writeSheet(1, {'B', 'M', 0, 0, 0});
         },
         "Stream read error"},
        {"not BM", [&] { writeSheet(1, notBm); }, "Bitmap image is not valid"},
        {"two planes", [&] { writeSheet(1, twoPlanes); }, "Bitmap image is not valid"},
        {"a folder",
         [this] {
             fs::remove(sheetFile(1));
             fs::create_directory(sheetFile(1));
         },
         "Cannot open file \"" + (fs::canonical(dir_.path()) / "quorvex2.bmp").string() + "\". Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from four good sheets again, whatever the one before left behind.
        SetUp();
        c.spoil();
        TileTable table;
        EXPECT_EQ(buildInFolder(table), c.message);
        expectFinished(table, 0, 256, 10);
        expectWithoutPicture(table, 256);
        expectAbsent(table, 257, tiles::kEntries);
        // remove_all also takes away the folder that one case leaves under the sheet's name, which
        // would otherwise block writing a file there.
        fs::remove_all(sheetFile(1));
    }
}

TEST_F(SheetFolder, EmptySheetFileGivesTilesWithoutPictureAndTheBuildGoesOn) {
    // A file of zero bytes is not an error: fillTileSet finds no picture and stores 256 empty
    // tiles, so sets 2 and 3 are still built.
    writeSheet(1, {});
    Raster work;
    Raster result;
    TileTable table;
    platform::Random random;
    {
        test_support::ScopedWorkingDirectory cwd(dir_.path());
        tiles::formCreate(work, result, table, random);
    }
    expectFinished(table, 0, 256, 10);
    for (int index = 256; index < 512; ++index) expectWithoutPicture(table, index);
    expectFinished(table, 512, 768, 12);
    expectFinished(table, 768, 1024, 13);
    // Seeded from the clock: 0 only once in 2^32 runs.
    EXPECT_NE(random.seed(), 0u);
}

// A rebuild starts from an empty table: a failed one leaves nothing of the old tiles.
TEST_F(SheetFolder, RebuildFreesWhatTheTableHeld) {
    TileTable table;
    ASSERT_EQ(buildInFolder(table), "");
    fs::remove(sheetFile(3));
    // This build gets through sets 0 to 2 and fails at entry 768. Entries 769 to 1023 were filled
    // by the first build, so finding them null shows that the old tiles were not kept.
    EXPECT_NE(buildInFolder(table), "");
    for (int set = 0; set < 3; ++set) expectFinished(table, set * 256, set * 256 + 256, 10 + set);
    expectWithoutPicture(table, 768);
    expectAbsent(table, 769, tiles::kEntries);
}

TEST_F(SheetFolder, NamesAreResolvedInTheWorkingDirectoryOfTheMoment) {
    test_support::TempDir other;
    TileTable table;
    {
        test_support::ScopedWorkingDirectory cwd(other.path());
        // The other folder is empty, so the build fails at the first sheet. Building the same
        // table again then shows that the names were not bound to that folder.
        EXPECT_THROW(tiles::buildTileTable(table), platform::Error);
    }
    expectWithoutPicture(table, 0);
    ASSERT_EQ(buildInFolder(table), "");
    expectFinished(table, 0, 256, 10);
}

TEST_F(SheetFolder, SheetsCanComeFromAChosenFolder) {
    test_support::TempDir elsewhere;
    test_support::ScopedWorkingDirectory cwd(elsewhere.path());
    TileTable table;
    tiles::buildTileTable(table, dir_.path().string());
    expectFinished(table, 768, 1024, 13);

    // A relative folder is taken from the working directory, and the message names the
    // full path.
    fs::create_directory(elsewhere / "sheets");
    try {
        tiles::buildTileTable(table, "sheets");
        FAIL() << "no sheets there";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.message(), "Cannot open file \"" + (fs::canonical(elsewhere.path()) / "sheets/quorvex.bmp").string() +
                                       "\". No such file or directory");
    }
    expectWithoutPicture(table, 0);
    expectAbsent(table, 1, tiles::kEntries);
}

// Sheets smaller than, equal to and larger than the square, read from files.
TEST_F(SheetFolder, SheetSizesFromFiles) {
    writeSheet(0, sheetBytes(16, 16, [](int, int) { return true; }));
    writeSheet(1, sheetBytes(5, 3, [](int, int) { return true; }));
    // In the 40 x 40 sheet white pixels lie on both sides of the square's edge: (16, 16) is
    // tinted, (17, 16) keeps its white.
    writeSheet(2, sheetBytes(40, 40, [](int, int) { return true; }));
    TileTable table;
    ASSERT_EQ(buildInFolder(table), "");
    struct Case {
        int set;
        int side;
        int height;
    };
    for (const Case c : {Case{0, 16, 16}, Case{1, 5, 3}, Case{2, 40, 40}}) {
        for (int level : {0, 1, 200, 255}) {
            const tiles::Tile* tile = table.entry(TileTable::index(c.set, level));
            ASSERT_EQ(tile->width(), c.side);
            ASSERT_EQ(tile->height(), c.height);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.side; ++x) {
                    const bool inSquare = x < 17 && y < 17;
                    ASSERT_EQ(tile->pixel(x, y), inSquare ? tiles::tintColor(level) : platform::kWhite)
                        << "set " << c.set << " level " << level << " at " << x << "," << y;
                }
        }
    }
}

TEST_F(SheetFolder, IndexedSheetsTakeTheNearestEntry) {
    // 1 bit, black and white: the glyph is black at every level.
    writeSheet(0, indexedBmp(12, 12, 1, {rgb(0, 0, 0), rgb(255, 255, 255)}, [](int x, int y) { return x == y ? 1u : 0u; }));
    // 8 bits with a few greens: many levels look alike.
    const std::vector<Color> palette{rgb(0, 0, 0), rgb(255, 255, 255), rgb(0, 64, 0), rgb(0, 192, 0)};
    writeSheet(1, indexedBmp(12, 12, 8, palette, [](int x, int) { return x < 6 ? 1u : 0u; }));
    TileTable table;
    ASSERT_EQ(buildInFolder(table), "");
    std::set<Color> greens;
    for (int level = 0; level < tiles::kLevels; ++level) {
        // Pixel (3, 3) is on the white diagonal and does get tinted, but a green differs from
        // white by 255 in both red and blue, and from black in green alone by at most 255, so
        // black is the nearer of the two entries.
        EXPECT_EQ(table.entry(TileTable::index(0, level))->pixel(3, 3), platform::kBlack);
        EXPECT_EQ(table.entry(TileTable::index(0, level))->layout().bitsPerPixel(), 1);
        const tiles::Tile* tile = table.entry(TileTable::index(1, level));
        // Ties go to the earlier entry: level 32 is as near black as (0, 64, 0).
        const Color expected = level <= 32 ? palette[0] : level <= 128 ? palette[2] : palette[3];
        // Level 128 is the other tie, 64 away from both (0, 64, 0) and (0, 192, 0), and again the
        // earlier entry wins; 129 is the first level to give (0, 192, 0).
        ASSERT_EQ(tile->pixel(0, 0), expected) << level;
        ASSERT_EQ(tile->pixel(6, 0), rgb(0, 0, 0));
        greens.insert(tile->pixel(0, 0));
    }
    // Levels 0 to 32, 33 to 128 and 129 to 255 each collapse to one entry.
    EXPECT_EQ(greens.size(), 3u);
}

TEST(StartUp, FormDestroyFreesTilesThenRasters) {
    TileTable table;
    Raster work;
    Raster result;
    platform::Random random;
    tiles::formCreate(work, result, table, random, {(test_support::sourceDir() / "assets").string()});
    work.setWidth(40);
    work.setHeight(30);
    result.setWidth(80);
    result.setHeight(60);
    tiles::formDestroy(table, result, work);
    expectAbsent(table, 0, tiles::kEntries);
    EXPECT_TRUE(work.empty());
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(work.pixelBytes(), 0u);
    EXPECT_EQ(result.pixelBytes(), 0u);
    // Freeing again, or a table that was never complete, skips the absent entries.
    tiles::formDestroy(table, result, work);
    table.set(5, std::make_unique<tiles::Tile>());
    tiles::freeTileTable(table);
    expectAbsent(table, 0, tiles::kEntries);
}

// The sheets the program ships: a complete table, four distinct glyphs drawn in
// near-white inside the square, 256 distinct greens per set.
TEST(ShippedSheets, BuildACompleteTableOfEveryGreen) {
    TileTable table;
    tiles::buildTileTable(table, (test_support::sourceDir() / "assets").string());
    std::set<std::vector<bool>> glyphs;
    for (int set = 0; set < tiles::kTileSets; ++set) {
        const tiles::Tile* first = table.entry(TileTable::index(set, 0));
        ASSERT_NE(first, nullptr);
        ASSERT_FALSE(first->empty());
        EXPECT_EQ(first->layout().bitsPerPixel(), 24);
        // The tile of level 0 differs from its sheet just where it was tinted, so the comparison
        // yields the glyph's shape without its colour.
        std::vector<bool> glyph;
        for (int y = 0; y < first->height(); ++y)
            for (int x = 0; x < first->width(); ++x) glyph.push_back(first->sheet()->pixel(x, y) != first->pixel(x, y));
        glyphs.insert(glyph);
        std::set<Color> greens;
        for (int level = 0; level < tiles::kLevels; ++level) {
            const tiles::Tile* tile = table.entry(TileTable::index(set, level));
            ASSERT_NE(tile, nullptr);
            std::set<Color> tinted;
            for (int y = 0; y < tile->height(); ++y)
                for (int x = 0; x < tile->width(); ++x)
                    if (tiles::isNearWhite(tile->sheet()->pixel(x, y))) {
                        ASSERT_TRUE(x < 17 && y < 17) << "near-white outside the square";
                        tinted.insert(tile->pixel(x, y));
                    }
            // Equality with a one-element set also proves that the tile has a tinted pixel, so
            // tinted.begin() can be read on the next line.
            ASSERT_EQ(tinted, std::set<Color>{tiles::tintColor(level)});
            greens.insert(*tinted.begin());
        }
        EXPECT_EQ(greens.size(), 256u);
    }
    EXPECT_EQ(glyphs.size(), 4u);
}

// The shipped glyphs stay apart at every cell size: drawn into a cell of 4, 8 and 16
// pixels they give four different patterns, none of them blank, and the cell's first
// row and column stay dark so neighbouring glyphs do not touch.
TEST(ShippedSheets, GlyphsStayDistinctAtEveryCellSize) {
    TileTable table;
    tiles::buildTileTable(table, (test_support::sourceDir() / "assets").string());
    for (int side : {4, 8, 16}) {
        std::set<std::vector<bool>> patterns;
        for (int set = 0; set < tiles::kTileSets; ++set) {
            Raster cell = test_support::solidRaster(side, side, rgb(1, 2, 3));
            // Level 255 gives rgb(0, 255, 0), which differs from the cell's fill.
            // Nearest-neighbour scaling copies pixels without blending, so a lit pixel can be
            // found by exact comparison, but when shrinking it skips sheet pixels and a thin
            // stroke could vanish.
            table.entry(TileTable::index(set, 255))->drawScaled(cell, {0, 0, side, side});
            std::vector<bool> lit;
            int count = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    lit.push_back(cell.pixel(x, y) == rgb(0, 255, 0));
                    count += lit.back() ? 1 : 0;
                    if (x == 0 || y == 0) {
                        EXPECT_FALSE(lit.back()) << "set " << set << " size " << side;
                    }
                }
            EXPECT_GT(count, 0) << "set " << set << " size " << side;
            patterns.insert(lit);
        }
        EXPECT_EQ(patterns.size(), 4u) << "size " << side;
    }
}

}  // namespace
