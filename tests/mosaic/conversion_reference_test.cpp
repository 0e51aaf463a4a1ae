// The fast conversion against the pixel-by-pixel reference: every size of the list in
// each direction, all 27 settings, three conversions in a row on the same rasters (a
// new size after an earlier one while the earlier result is still held, the same size
// again with the earlier result let go), a table with varied sheets and gaps.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/mosaic/mosaic_test_support.h"

namespace {

using mosaic_test::bytesOf;
using platform::Raster;

constexpr int kSizes[] = {0, 1, 3, 7, 8, 100, 101, 333};
constexpr int kSizeCount = 8;

struct Outcome {
    std::vector<std::uint8_t> returned;
    std::string failure;
};

// One side of the comparison: its own rasters, generator and recorder.
struct Side {
    Raster work;
    Raster result{platform::PixelLayout::rgb24()};
    platform::Random random;
    mosaic_test::RecordingProgress progress;
    std::optional<Raster> held;  // the result picture the window would show

    explicit Side(std::uint32_t seed) { random.setSeed(seed); }

    template <typename Convert>
    Outcome step(Convert convert, bool keepPrevious) {
        if (!keepPrevious) held.reset();
        Outcome outcome;
        try {
            Raster picture = convert(*this);
            outcome.returned = bytesOf(picture);
            held = std::move(picture);
        } catch (const platform::Error& error) {
            outcome.failure = error.message();
        }
        return outcome;
    }
};

void expectSame(Side& fast, Side& reference, const Outcome& fastOutcome, const Outcome& referenceOutcome,
                const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(fastOutcome.failure, referenceOutcome.failure);
    EXPECT_TRUE(fastOutcome.returned == referenceOutcome.returned) << "returned result pictures differ";
    EXPECT_TRUE(bytesOf(fast.result) == bytesOf(reference.result)) << "result rasters differ";
    EXPECT_TRUE(bytesOf(fast.work) == bytesOf(reference.work)) << "work rasters differ";
    EXPECT_EQ(fast.progress.positions, reference.progress.positions);
    EXPECT_EQ(fast.random.seed(), reference.random.seed());
}

// All 27 settings on a source of width x height, each as four conversions in a row
// after an earlier source of another size.
void expectFastMatchesReference(const tiles::TileTable& table, int width, int height, int earlierWidth, int earlierHeight) {
    platform::RasterGraphic earlier(mosaic_test::noiseRaster(earlierWidth, earlierHeight, 7));
    platform::RasterGraphic source(mosaic_test::noiseRaster(width, height, 11));

    for (int symbolItem = 0; symbolItem < 3; ++symbolItem)
        for (int brightnessItem = 0; brightnessItem < 3; ++brightnessItem)
            for (int scaleItem = 0; scaleItem < 3; ++scaleItem) {
                const auto settings = mosaic::MosaicSettings{4 << symbolItem, 1 << brightnessItem, 1 << scaleItem};
                const std::string label =
                    std::to_string(width) + "x" + std::to_string(height) + " S=" + std::to_string(settings.symbolSize) +
                    " M=" + std::to_string(settings.brightnessFactor) + " F=" + std::to_string(settings.finalScale);
                Side fast(12345u + static_cast<std::uint32_t>(symbolItem * 9 + brightnessItem * 3 + scaleItem));
                Side reference(fast.random.seed());
                auto fastConvert = [&settings, &table](platform::Graphic* picture) {
                    return [&settings, &table, picture](Side& run) {
                        return mosaic::convertToMosaic(settings, picture, run.work, run.result, table, run.random, run.progress);
                    };
                };
                auto referenceConvert = [&settings, &table](platform::Graphic* picture) {
                    return [&settings, &table, picture](Side& run) {
                        return mosaic_test::referenceConvert(settings, *picture, run.work, run.result, table, run.random,
                                                             run.progress);
                    };
                };
                const struct {
                    platform::Graphic* picture;
                    bool keepPrevious;
                    const char* what;
                } steps[] = {
                    {&earlier, false, "first conversion, earlier source"},
                    {&source, true, "new size, earlier result still held"},
                    {&source, false, "same size, earlier result let go"},
                    {&source, true, "same size, earlier result held"},
                };
                for (const auto& step : steps) {
                    const Outcome f = fast.step(fastConvert(step.picture), step.keepPrevious);
                    const Outcome r = reference.step(referenceConvert(step.picture), step.keepPrevious);
                    expectSame(fast, reference, f, r, label + ", " + step.what);
                    if (::testing::Test::HasFailure()) return;
                }
            }
}

using SizePair = std::tuple<int, int>;  // indices into kSizes

class FastMatchesReference : public ::testing::TestWithParam<SizePair> {};

TEST_P(FastMatchesReference, AllSettings) {
    static const auto table = mosaic_test::mixedTable();
    const auto [wi, hi] = GetParam();
    // The earlier source has another size, so the result grows in one direction and
    // shrinks in the other, or keeps a side.
    expectFastMatchesReference(*table, kSizes[wi], kSizes[hi], kSizes[(wi + 3) % kSizeCount], kSizes[(hi + 5) % kSizeCount]);
}

// With every entry drawing, whole rows of cells take the paths that need not look
// for entries that draw nothing; rows of 16-byte multiples (333 x 4 x 3 = 3996 is
// not one, 100 x 4 x 3 = 1200 is) are written down all their rows at once.
TEST(FastMatchesReferenceWithEveryEntry, AllSettings) {
    const auto table = mosaic_test::mixedTable(false);
    expectFastMatchesReference(*table, 333, 101, 100, 7);
    expectFastMatchesReference(*table, 100, 333, 8, 101);
}

// Results of 16 MB and more are written another way (past the caches); rows of an odd
// width start at every alignment (those of 700 x 4 pixels at one, written down all
// their rows at once), with the table's gaps breaking up the runs of tiles and
// without them.
TEST(FastMatchesReferenceOnLargeResults, SymbolSizesFourAndEight) {
    const auto gapped = mosaic_test::mixedTable();
    const auto complete = mosaic_test::mixedTable(false);
    platform::RasterGraphic earlier(mosaic_test::noiseRaster(700, 500, 3));
    platform::RasterGraphic source(mosaic_test::noiseRaster(621, 600, 4));
    for (const tiles::TileTable* table : {gapped.get(), complete.get()})
        for (int symbolItem : {0, 1}) {
            const auto settings = mosaic::MosaicSettings{4 << symbolItem, 2, 4};
            Side fast(99);
            Side reference(99);
            for (platform::Graphic* picture :
                 {static_cast<platform::Graphic*>(&earlier), static_cast<platform::Graphic*>(&source)}) {
                const Outcome f = fast.step(
                    [&](Side& run) {
                        return mosaic::convertToMosaic(settings, picture, run.work, run.result, *table, run.random, run.progress);
                    },
                    true);
                const Outcome r = reference.step(
                    [&](Side& run) {
                        return mosaic_test::referenceConvert(settings, *picture, run.work, run.result, *table, run.random,
                                                             run.progress);
                    },
                    true);
                ASSERT_GE(fast.result.pixelBytes(), std::size_t{16} << 20);
                expectSame(fast, reference, f, r,
                           "S=" + std::to_string(settings.symbolSize) + (table == complete.get() ? ", every entry" : ", gaps"));
            }
        }
}

// Where every entry draws and the cells are many enough for all tiles to be scaled at
// once, a cell's tile is found from its entry's index; with one entry taken out (one
// that no cell uses: no level reaches 255 in a picture of values up to 200) the same
// conversion looks every tile up instead. Both must place the same tiles, at each
// symbol size, in rows of cells that do not end on a multiple of 16 cells.
TEST(FastMatchesReferenceOnLargeResults, TilesFoundFromTheirIndicesAreTheTilesLookedUp) {
    const auto complete = mosaic_test::mixedTable(false);
    auto allButOne = mosaic_test::mixedTable(false);
    allButOne->release(tiles::TileTable::index(3, 255));
    const struct {
        int symbolSize, finalScale, width, height;
    } cases[] = {
        {4, 1, 4 * 131 + 1, 4 * 129 + 3},  // S = 4, blocks of 4: 132 x 130 cells
        {4, 2, 2 * 131, 2 * 129 + 1},      // S = 4, blocks of 2
        {8, 4, 2 * 259 + 1, 2 * 257},      // S = 8, blocks of 2: 260 x 258 cells
        {16, 4, 4 * 515 + 2, 4 * 513},     // S = 16, blocks of 4: 516 x 514 cells
    };
    for (const auto& c : cases) {
        const auto settings = mosaic::MosaicSettings{c.symbolSize, 1, c.finalScale};
        const int d = settings.blockSize();
        SCOPED_TRACE("S=" + std::to_string(settings.symbolSize) + " d=" + std::to_string(d));
        const std::size_t cells = static_cast<std::size_t>(c.width / d + 1) * static_cast<std::size_t>(c.height / d + 1);
        ASSERT_GE(cells, static_cast<std::size_t>(tiles::kEntries) * settings.symbolSize * settings.symbolSize);
        Raster dim = mosaic_test::noiseRaster(c.width, c.height, 5);
        for (int y = 0; y < c.height; ++y) {
            std::uint8_t* row = dim.scanLine(y);
            for (int i = 0; i < c.width * 3; ++i) row[i] = static_cast<std::uint8_t>(row[i] * 200 / 255);
        }
        platform::RasterGraphic picture(std::move(dim));
        Side found(77);
        Side lookedUp(77);
        // Straight calls: the results are up to 200 MB, not to be copied for comparing.
        mosaic::convertToMosaic(settings, &picture, found.work, found.result, *complete, found.random, found.progress);
        mosaic::convertToMosaic(settings, &picture, lookedUp.work, lookedUp.result, *allButOne, lookedUp.random,
                                lookedUp.progress);
        ASSERT_EQ(found.result.width(), lookedUp.result.width());
        ASSERT_EQ(found.result.height(), lookedUp.result.height());
        int differingRows = 0;
        for (int y = 0; y < found.result.height(); ++y)
            differingRows += std::memcmp(found.result.constScanLine(y), lookedUp.result.constScanLine(y),
                                         static_cast<std::size_t>(found.result.width()) * 3) != 0;
        EXPECT_EQ(differingRows, 0);
        EXPECT_EQ(found.progress.positions, lookedUp.progress.positions);
    }
}

// Optimised builds run every pair of sizes; unoptimised (sanitizer) builds a set of
// pairs in which every size still appears in each direction, against every other
// size's neighbours.
std::vector<SizePair> sizePairs() {
    std::vector<SizePair> pairs;
    for (int wi = 0; wi < kSizeCount; ++wi)
        for (int hi = 0; hi < kSizeCount; ++hi) {
#ifndef __OPTIMIZE__
            if ((hi - wi + kSizeCount) % kSizeCount > 1 && (wi + hi) % kSizeCount != 7) continue;
#endif
            pairs.emplace_back(wi, hi);
        }
    return pairs;
}

std::string pairName(const ::testing::TestParamInfo<SizePair>& info) {
    return std::to_string(kSizes[std::get<0>(info.param)]) + "x" + std::to_string(kSizes[std::get<1>(info.param)]);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FastMatchesReference, ::testing::ValuesIn(sizePairs()), pairName);

}  // namespace
