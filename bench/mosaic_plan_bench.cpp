// A conversion drawn in stripes, as the streamed stills and the frames of a video draw
// it: every stripe of one cell row (the smallest a caller may ask for) and of 64 result
// rows, one after another on one thread into one reused buffer, against one thread
// drawing the whole result the same way at once. The ratio ("x_whole") is what drawing
// in small pieces costs over drawing in one: the work of setting up each call.
//   mosaic_plan_bench --benchmark_filter='BM_Stripes/S:8/F:4'

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "mosaic/mosaic_plan.h"
#include "platform/random.h"
#include "platform/raster.h"
#include "tiles/tile.h"
#include "tiles/tile_table.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

class IgnoredProgress : public mosaic::ProgressSink {
public:
    void setPosition(int) noexcept override {}
    void setPositionForCells(int, int) noexcept override {}
};

const platform::Raster& source() {
    static const platform::Raster raster = [] {
        platform::Raster r(platform::PixelLayout::rgb24());
        if (r.tryReset(kWidth, kHeight, platform::PixelLayout::rgb24()) != 0) std::abort();
        std::mt19937 generator(1);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = r.scanLine(y);
            for (int i = 0; i < kWidth * 3; ++i) row[i] = static_cast<std::uint8_t>(generator());
        }
        return r;
    }();
    return raster;
}

const tiles::TileTable& table() {
    static const auto built = [] {
        auto t = std::make_unique<tiles::TileTable>();
        platform::Raster sheetRaster(platform::PixelLayout::rgb24());
        if (sheetRaster.tryReset(17, 17, platform::PixelLayout::rgb24()) != 0) std::abort();
        auto sheet = std::make_shared<const platform::Raster>(std::move(sheetRaster));
        for (int s = 0; s < tiles::kTileSets; ++s)
            for (int level = 0; level < tiles::kLevels; ++level) {
                auto tile = std::make_unique<tiles::Tile>(sheet);
                for (int x = 0; x < 17; ++x)
                    for (int y = 0; y < 17; ++y)
                        if ((x * y + s) % 3 == 0) tile->setPixel(x, y, platform::rgb(0, static_cast<std::uint32_t>(level), 0));
                t->set(tiles::TileTable::index(s, level), std::move(tile));
            }
        return t;
    }();
    return *built;
}

// Seconds for every stripe of `rows` result rows into a buffer of that many rows.
double drawAll(const mosaic::MosaicPlan& plan, int rows, std::vector<std::uint8_t>& buffer) {
    const std::size_t stride = static_cast<std::size_t>(plan.resultWidth()) * 3;
    const auto start = std::chrono::steady_clock::now();
    for (int first = 0; first < plan.resultHeight(); first += rows)
        plan.drawRows(source(), first, std::min(rows, plan.resultHeight() - first), buffer.data(), stride);
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Stripes(benchmark::State& state) {
    mosaic::MosaicSettings settings;
    settings.symbolSize = static_cast<int>(state.range(0));
    settings.finalScale = static_cast<int>(state.range(1));
    mosaic::MosaicPlan plan(settings, kWidth, kHeight, table());
    platform::Random random;
    IgnoredProgress progress;
    plan.chooseTiles(random, progress);
    const int stripeRows = static_cast<int>(state.range(2)) == 0 ? plan.cellHeight() : static_cast<int>(state.range(2));
    // The whole result once, into memory touched before (it is the floor of the pieces).
    std::vector<std::uint8_t> whole(static_cast<std::size_t>(plan.resultWidth()) * 3 *
                                    static_cast<std::size_t>(plan.resultHeight()));
    drawAll(plan, plan.resultHeight(), whole);
    double wholeBest = 1e9;
    for (int i = 0; i < 3; ++i) wholeBest = std::min(wholeBest, drawAll(plan, plan.resultHeight(), whole));
    whole = {};
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(plan.resultWidth()) * 3 * static_cast<std::size_t>(stripeRows));
    double total = 0;
    for (auto _ : state) {
        const double elapsed = drawAll(plan, stripeRows, buffer);
        total += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["stripes"] = (plan.resultHeight() + stripeRows - 1) / stripeRows;
    state.counters["whole_ms"] = wholeBest * 1e3;
    state.counters["x_whole"] = total / static_cast<double>(state.iterations()) / wholeBest;
}

void stripeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"S", "F", "rows"});
    for (int s : {4, 8, 16})
        for (int f : {1, 4})
            for (int rows : {0, 64}) b->Args({s, f, rows});
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Stripes)->Apply(stripeArgs);

BENCHMARK_MAIN();
