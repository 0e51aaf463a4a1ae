// A conversion drawn in stripes against the whole conversion into a fresh result: the
// same progress, the same random draws and, stripe by stripe in any order and on many
// threads at once, the same pixels.

#include "mosaic/mosaic_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/mosaic/mosaic_test_support.h"

namespace {

using mosaic::MosaicPlan;
using mosaic::MosaicSettings;
using platform::Raster;

constexpr std::uint32_t kSeed = 77;

MosaicSettings settingsOf(int symbolSize, int brightnessFactor, int finalScale) {
    MosaicSettings s;
    s.symbolSize = symbolSize;
    s.brightnessFactor = brightnessFactor;
    s.finalScale = finalScale;
    return s;
}

// The whole conversion of source into a fresh result, with its progress and the seed after it.
struct Whole {
    Raster result{platform::PixelLayout::rgb24()};
    std::vector<int> positions;
    std::uint32_t seedAfter = 0;
    std::string failure;
};

Whole convertWhole(const MosaicSettings& settings, const Raster& source, const tiles::TileTable& table,
                   platform::Random& random) {
    Whole whole;
    platform::RasterGraphic graphic(source);
    Raster work;
    mosaic_test::RecordingProgress progress;
    try {
        whole.result = mosaic::convertToMosaic(settings, &graphic, work, whole.result, table, random, progress);
    } catch (const platform::Error& error) {
        whole.failure = error.message();
    }
    whole.positions = progress.positions;
    whole.seedAfter = random.seed();
    return whole;
}

// Result rows laid out with a chosen stride, the bytes past each row's pixels marked so
// that a write past a row shows.
struct Stripes {
    static constexpr std::uint8_t kMark = 0xA5;

    Stripes(int resultWidth, int resultHeight, std::size_t padding)
        : width(resultWidth),
          height(resultHeight),
          stride(static_cast<std::size_t>(resultWidth) * 3 + padding),
          bytes(stride * static_cast<std::size_t>(resultHeight) + 1, kMark) {}

    std::uint8_t* row(int y) { return bytes.data() + static_cast<std::size_t>(y) * stride; }

    // Expects the rows to hold the result's pixels and the padding its marks.
    void expectEqual(const Raster& result) const {
        ASSERT_EQ(result.width(), width);
        ASSERT_EQ(result.height(), height);
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
        int differing = 0;
        for (int y = 0; y < height && differing < 3; ++y) {
            const std::uint8_t* drawn = bytes.data() + static_cast<std::size_t>(y) * stride;
            if (std::memcmp(drawn, result.constScanLine(y), rowBytes) != 0) {
                ADD_FAILURE() << "row " << y << " differs";
                ++differing;
            }
            for (std::size_t i = rowBytes; i < stride; ++i)
                if (drawn[i] != kMark) {
                    ADD_FAILURE() << "row " << y << " written past its pixels";
                    ++differing;
                    break;
                }
        }
        EXPECT_EQ(bytes.back(), kMark) << "written past the last row";
    }

    int width;
    int height;
    std::size_t stride;
    std::vector<std::uint8_t> bytes;
};

// The stripes [first, first + count) of whole cell rows covering the result, `cells` rows of cells each.
std::vector<std::pair<int, int>> stripesOf(const MosaicPlan& plan, int cells) {
    std::vector<std::pair<int, int>> stripes;
    const int rows = plan.cellHeight() * cells;
    for (int first = 0; first < plan.resultHeight(); first += rows)
        stripes.emplace_back(first, std::min(rows, plan.resultHeight() - first));
    return stripes;
}

// The padding that makes rows of this width start 16 bytes apart.
std::size_t alignedPadding(int width) { return (16 - static_cast<std::size_t>(width) * 3 % 16) % 16; }

struct Size {
    int width;
    int height;
};

// Sides that are and are not multiples of every block, a single pixel, no rows at all.
constexpr Size kSizes[] = {{1, 1}, {1, 9}, {13, 1}, {16, 16}, {37, 21}, {64, 5}, {97, 66}, {5, 0}};

std::string nameOf(const MosaicSettings& s, const Size& size) {
    return "S " + std::to_string(s.symbolSize) + " M " + std::to_string(s.brightnessFactor) + " F " +
           std::to_string(s.finalScale) + ", " + std::to_string(size.width) + " x " + std::to_string(size.height);
}

// Every setting and size, with and without absent tiles, stripes of one and of three
// cell rows drawn in a shuffled order into rows padded to odd and to 16-byte strides.
TEST(MosaicPlan, StripesInAnyOrderGiveTheWholeConversionsPixels) {
    const auto gaps = mosaic_test::mixedTable(true);
    const auto full = mosaic_test::labelledTable();
    std::mt19937 shuffler(5);
    for (const tiles::TileTable* table : {gaps.get(), full.get()})
        for (int S : {4, 8, 16})
            for (int M : {1, 2, 4})
                for (int F : {1, 2, 4}) {
                    const MosaicSettings settings = settingsOf(S, M, F);
                    if (settings.levelDivisor() == 0) continue;  // fails: below
                    for (const Size& size : kSizes) {
                        SCOPED_TRACE(nameOf(settings, size) + (table == gaps.get() ? ", gaps" : ", every tile"));
                        const Raster source = mosaic_test::noiseRaster(size.width, size.height, 3u + size.width);
                        platform::Random wholeRandom;
                        wholeRandom.setSeed(kSeed);
                        const Whole whole = convertWhole(settings, source, *table, wholeRandom);
                        ASSERT_EQ(whole.failure, "");

                        MosaicPlan plan(settings, size.width, size.height, *table);
                        ASSERT_EQ(plan.resultWidth(), whole.result.width());
                        ASSERT_EQ(plan.resultHeight(), whole.result.height());
                        EXPECT_EQ(plan.cellHeight(), S);
                        platform::Random random;
                        random.setSeed(kSeed);
                        mosaic_test::RecordingProgress progress;
                        plan.chooseTiles(random, progress);
                        EXPECT_EQ(progress.positions, whole.positions);
                        EXPECT_EQ(random.seed(), whole.seedAfter);

                        for (int cells : {1, 3})
                            for (std::size_t padding : {std::size_t{1}, alignedPadding(plan.resultWidth())}) {
                                Stripes out(plan.resultWidth(), plan.resultHeight(), padding);
                                auto stripes = stripesOf(plan, cells);
                                std::shuffle(stripes.begin(), stripes.end(), shuffler);
                                for (const auto& [first, count] : stripes)
                                    plan.drawRows(source, first, count, out.row(first), out.stride);
                                out.expectEqual(whole.result);
                            }
                    }
                }
}

// A stripe needs only the source rows sourceRowsFor names: whatever the rows after
// them hold, it comes out the same.
TEST(MosaicPlan, AStripeReadsNoSourceRowBeyondThoseItNeeds) {
    const auto table = mosaic_test::mixedTable(true);
    const Size sizes[] = {{45, 37}, {8, 8}, {30, 1}};
    for (const MosaicSettings settings : {settingsOf(4, 1, 4), settingsOf(8, 2, 2), settingsOf(16, 1, 1), settingsOf(16, 4, 4)})
        for (const Size& size : sizes) {
            SCOPED_TRACE(nameOf(settings, size));
            const Raster source = mosaic_test::noiseRaster(size.width, size.height, 11);
            platform::Random wholeRandom;
            wholeRandom.setSeed(kSeed);
            const Whole whole = convertWhole(settings, source, *table, wholeRandom);
            MosaicPlan plan(settings, size.width, size.height, *table);
            platform::Random random;
            random.setSeed(kSeed);
            mosaic_test::RecordingProgress progress;
            plan.chooseTiles(random, progress);

            Stripes out(plan.resultWidth(), plan.resultHeight(), 0);
            int previousNeed = 0;
            for (const auto& [first, count] : stripesOf(plan, 2)) {
                const int need = plan.sourceRowsFor(first + count);
                EXPECT_GE(need, previousNeed);
                EXPECT_LE(need, size.height);
                previousNeed = need;
                Raster partial = source;  // a copy whose rows after the needed ones are noise of another seed
                const Raster other = mosaic_test::noiseRaster(size.width, size.height, 99);
                for (int y = need; y < size.height; ++y)
                    for (int x = 0; x < size.width; ++x) partial.setPixel(x, y, ~other.pixel(x, y) & 0xFFFFFF);
                plan.drawRows(partial, first, count, out.row(first), out.stride);
            }
            EXPECT_EQ(previousNeed, size.height);
            EXPECT_EQ(plan.sourceRowsFor(0), 0);
            out.expectEqual(whole.result);
        }
}

// Calling chooseTiles again draws the tile sets the next whole conversion on the same
// generator draws; without it the tiles stay.
TEST(MosaicPlan, ChoosingAgainFollowsTheNextConversionAndKeepingTheTilesRepeatsTheLast) {
    const auto table = mosaic_test::labelledTable();
    const MosaicSettings settings = settingsOf(8, 1, 2);
    const Raster source = mosaic_test::noiseRaster(40, 28, 8);
    platform::Random wholeRandom;
    wholeRandom.setSeed(kSeed);
    const Whole first = convertWhole(settings, source, *table, wholeRandom);
    const Whole second = convertWhole(settings, source, *table, wholeRandom);
    ASSERT_NE(mosaic_test::bytesOf(first.result), mosaic_test::bytesOf(second.result));

    MosaicPlan plan(settings, 40, 28, *table);
    platform::Random random;
    random.setSeed(kSeed);
    mosaic_test::RecordingProgress progress;
    Stripes out(plan.resultWidth(), plan.resultHeight(), 0);
    const auto drawAll = [&] {
        for (const auto& [row, count] : stripesOf(plan, 1)) plan.drawRows(source, row, count, out.row(row), out.stride);
    };
    plan.chooseTiles(random, progress);
    drawAll();
    out.expectEqual(first.result);
    plan.chooseTiles(random, progress);
    drawAll();
    out.expectEqual(second.result);
    drawAll();
    out.expectEqual(second.result);
}

// Many threads drawing stripes of one plan at once, on a result large enough that a
// stripe of many rows is written past the caches.
TEST(MosaicPlan, StripesDrawnOnManyThreadsAtOnceGiveTheWholeConversionsPixels) {
    const auto gaps = mosaic_test::mixedTable(true);
    const auto full = mosaic_test::labelledTable();
    struct Case {
        MosaicSettings settings;
        const tiles::TileTable* table;
        int cellsPerStripe;
    };
    const Case cases[] = {
        {settingsOf(4, 1, 4), full.get(), 1},    // one sample a cell, every tile
        {settingsOf(4, 2, 4), gaps.get(), 3},    // one sample a cell, gaps
        {settingsOf(8, 1, 4), full.get(), 400},  // stripes of over 16 MB
        {settingsOf(16, 2, 1), gaps.get(), 2},
    };
    const int width = 1203;
    const int height = 905;
    const Raster source = mosaic_test::noiseRaster(width, height, 21);
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.settings, {width, height}));
        platform::Random wholeRandom;
        wholeRandom.setSeed(kSeed);
        const Whole whole = convertWhole(c.settings, source, *c.table, wholeRandom);
        MosaicPlan plan(c.settings, width, height, *c.table);
        platform::Random random;
        random.setSeed(kSeed);
        mosaic_test::RecordingProgress progress;
        plan.chooseTiles(random, progress);

        Stripes out(plan.resultWidth(), plan.resultHeight(), 0);
        auto stripes = stripesOf(plan, c.cellsPerStripe);
        std::mt19937 shuffler(static_cast<unsigned>(c.cellsPerStripe));
        std::shuffle(stripes.begin(), stripes.end(), shuffler);
        constexpr int kThreads = 8;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (std::size_t i = static_cast<std::size_t>(t); i < stripes.size(); i += kThreads)
                    plan.drawRows(source, stripes[i].first, stripes[i].second, out.row(stripes[i].first), out.stride);
            });
        for (std::thread& thread : threads) thread.join();
        out.expectEqual(whole.result);
    }
}

// The plan fails where the whole conversion fails at its first cell, with its text.
TEST(MosaicPlan, FailsBeforeDrawingAsTheWholeConversionDoes) {
    const auto table = mosaic_test::labelledTable();
    struct Case {
        MosaicSettings settings;
        Size size;
    };
    const Case cases[] = {
        {settingsOf(4, 4, 4), {10, 10}},                                         // a divisor of 0
        {settingsOf(4, 4, 4), {0, 10}},                                          // the divisor comes first
        {settingsOf(8, 1, 1), {0, 10}},                                          // no columns
        {settingsOf(8, 1, 1), {0, 0}},   {settingsOf(8, 1, 4), {600000000, 0}},  // a side no raster can have
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.settings, c.size));
        std::string expected;
        try {
            // The whole conversion's failure, from a graphic of that size drawing nothing.
            mosaic_test::SizedGraphic graphic(c.size.width, c.size.height);
            Raster work;
            Raster result{platform::PixelLayout::rgb24()};
            platform::Random random;
            mosaic_test::RecordingProgress progress;
            mosaic::convertToMosaic(c.settings, &graphic, work, result, *table, random, progress);
        } catch (const platform::Error& error) {
            expected = error.message();
        }
        ASSERT_NE(expected, "");
        try {
            MosaicPlan plan(c.settings, c.size.width, c.size.height, *table);
            ADD_FAILURE() << "no failure";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.message(), expected);
        }
    }
    // A height no raster can have fails with the same text (the whole conversion would
    // first need a work raster of 1.8 GB to show it).
    std::string tooWide;
    try {
        MosaicPlan plan(settingsOf(8, 1, 4), 600000000, 0, *table);
    } catch (const platform::Error& error) {
        tooWide = error.message();
    }
    try {
        MosaicPlan plan(settingsOf(8, 1, 4), 1, 600000000, *table);
        ADD_FAILURE() << "no failure";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.message(), tooWide);
    }
}

// Rows that are no whole rows of cells, or lie outside the result, and a source of
// another size or depth, are refused before anything is written.
TEST(MosaicPlan, RefusesStripesThatAreNoWholeCellRowsAndForeignSources) {
    const auto table = mosaic_test::labelledTable();
    MosaicPlan plan(settingsOf(8, 1, 2), 20, 13, *table);  // a result of 40 x 26: cell rows of 8, the last of 2
    const Raster source = mosaic_test::noiseRaster(20, 13, 1);
    platform::Random random;
    mosaic_test::RecordingProgress progress;
    plan.chooseTiles(random, progress);
    Stripes out(40, 26, 0);
    struct Rows {
        int first;
        int count;
    };
    for (const Rows rows : {Rows{4, 8}, Rows{0, 5}, Rows{-8, 8}, Rows{24, 8}, Rows{0, -8}, Rows{8, 2}}) {
        SCOPED_TRACE(std::to_string(rows.first) + " + " + std::to_string(rows.count));
        EXPECT_THROW(plan.drawRows(source, rows.first, rows.count, out.row(0), out.stride), std::invalid_argument);
    }
    EXPECT_TRUE(std::all_of(out.bytes.begin(), out.bytes.end(), [](std::uint8_t b) { return b == Stripes::kMark; }));
    EXPECT_NO_THROW(plan.drawRows(source, 24, 2, out.row(24), out.stride));  // the last, short one
    EXPECT_THROW(plan.drawRows(mosaic_test::noiseRaster(20, 12, 1), 0, 8, out.row(0), out.stride), std::invalid_argument);
    Raster deeper(platform::PixelLayout::masked32());
    ASSERT_EQ(deeper.tryReset(20, 13, platform::PixelLayout::masked32()), 0);
    EXPECT_THROW(plan.drawRows(deeper, 0, 8, out.row(0), out.stride), std::invalid_argument);
}

}  // namespace
