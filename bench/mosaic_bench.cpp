// The conversion of a 4000 x 3000 picture at every symbol size and final scale,
// against the floor of a memory-bound loop measured in the same run:
//   Warm:   the second "Convert" of the same picture, the earlier result let go, so
//           the result raster's memory is already touched; against a plain memcpy of
//           a buffer of the result's size (both buffers touched before).
//   Shown:  a later "Convert" while the window still shows the earlier result, so
//           the new result goes to fresh memory; against the two floors of First.
//   First:  the first "Convert" of a run, both working rasters new; against
//           one thread first-touching a fresh buffer of the result's size (allocated
//           as the result's pixels are, then written whole), and ("x_read_floor") against
//           reading the source once while writing such a buffer whole.
// Each conversion reports its ratio to its floor ("x_floor") and the process's peak
// resident memory against the budget of source + WorkBitmap + ResultBitmap + the
// result picture's copy ("peak_MB", "budget_MB"); run one case per process, e.g.
//   mosaic_bench --benchmark_filter='BM_First/S:4/F:4/' --benchmark_min_time=0, for a
// peak of that case alone.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <random>

#include "mosaic/conversion.h"
#include "platform/graphic.h"
#include "platform/pixel_buffer.h"
#include "platform/raster.h"
#include "tiles/tile.h"
#include "tiles/tile_table.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

using Clock = std::chrono::steady_clock;

class IgnoredProgress : public mosaic::ProgressSink {
public:
    void setPosition(int position) noexcept override {
        if (position != last) last = position;
    }
    // As the window's bar: a column's cells share one position, shown once.
    void setPositionForCells(int position, int cells) noexcept override {
        if (cells > 0) setPosition(position);
    }
    int last = -1;
};

platform::Raster noise(int width, int height) {
    platform::Raster raster(platform::PixelLayout::rgb24());
    if (raster.tryReset(width, height, platform::PixelLayout::rgb24()) != 0) std::abort();
    std::mt19937 generator(1);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        for (int i = 0; i < width * 3; ++i) row[i] = static_cast<std::uint8_t>(generator());
    }
    return raster;
}

// 17 x 17 true-colour glyphs, as the sheets give them.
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

platform::RasterGraphic& source() {
    static platform::RasterGraphic graphic(noise(kWidth, kHeight));
    return graphic;
}

std::size_t resultBytes(int finalScale) {
    return static_cast<std::size_t>(kWidth) * finalScale * static_cast<std::size_t>(kHeight) * finalScale * 3;
}

// As the window's result is allocated (its pixels then drawn on every core).
std::shared_ptr<platform::PixelBuffer> buffer(std::size_t bytes) {
    int error = 0;
    auto b = platform::PixelBuffer::allocate(bytes, error, platform::FirstTouch::ManyThreads);
    if (!b) std::abort();
    return b;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The floors, best of a few runs.
double memcpyWarm(std::size_t bytes) {
    auto from = buffer(bytes);
    auto to = buffer(bytes);
    std::memset(from->data(), 1, bytes);
    std::memset(to->data(), 2, bytes);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        std::memcpy(to->data(), from->data(), bytes);
        benchmark::ClobberMemory();
        best = std::min(best, seconds(Clock::now() - start));
    }
    return best;
}

double firstTouch(std::size_t bytes) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        auto fresh = buffer(bytes);
        std::memset(fresh->data(), 0xFF, bytes);
        benchmark::ClobberMemory();
        best = std::min(best, seconds(Clock::now() - start));
    }
    return best;
}

// The floor of the issue itself for a fresh result: the source read once (row by row,
// each row then in the cache) and a fresh buffer of the result's size written whole,
// every source row F x F times.
double readOnceIntoFresh(std::size_t bytes, int finalScale) {
    const platform::Raster& from = source().raster();
    const std::size_t rowBytes = static_cast<std::size_t>(kWidth) * 3;
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        auto fresh = buffer(bytes);
        std::uint8_t* out = fresh->data();
        for (int y = 0; y < kHeight; ++y) {
            const std::uint8_t* row = from.constScanLine(y);
            for (int copy = 0; copy < finalScale * finalScale; ++copy, out += rowBytes) std::memcpy(out, row, rowBytes);
        }
        benchmark::ClobberMemory();
        best = std::min(best, seconds(Clock::now() - start));
    }
    return best;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Also makes the source picture and the tiles, so that no timed conversion pays for
// them when a case runs first in its process.
mosaic::MosaicSettings settingsOf(const benchmark::State& state) {
    source();
    table();
    mosaic::MosaicSettings settings;
    settings.symbolSize = static_cast<int>(state.range(0));
    settings.finalScale = static_cast<int>(state.range(1));
    settings.brightnessFactor = 1;
    return settings;
}

// The peak is read before the floor is measured, whose buffers would count in it.
template <typename Floor>
void report(benchmark::State& state, double totalSeconds, Floor floor) {
    const int finalScale = static_cast<int>(state.range(1));
    state.counters["peak_MB"] = peakMegabytes();
    const double floorSeconds = floor(resultBytes(finalScale));
    const double perConversion = totalSeconds / static_cast<double>(state.iterations());
    state.counters["x_floor"] = perConversion / floorSeconds;
    state.counters["floor_ms"] = floorSeconds * 1e3;
    const double source = static_cast<double>(kWidth) * kHeight * 3;
    state.counters["budget_MB"] = (2 * source + 2 * static_cast<double>(resultBytes(finalScale))) / (1024.0 * 1024.0);
}

// For a fresh result, the ratio to the floor that also reads the source as well.
void reportFresh(benchmark::State& state, double totalSeconds) {
    report(state, totalSeconds, firstTouch);
    const int finalScale = static_cast<int>(state.range(1));
    const double floorSeconds = readOnceIntoFresh(resultBytes(finalScale), finalScale);
    state.counters["x_read_floor"] = totalSeconds / static_cast<double>(state.iterations()) / floorSeconds;
    state.counters["read_floor_ms"] = floorSeconds * 1e3;
}

void BM_MemcpyWarm(benchmark::State& state) {
    const std::size_t bytes = resultBytes(static_cast<int>(state.range(0)));
    auto from = buffer(bytes);
    auto to = buffer(bytes);
    std::memset(from->data(), 1, bytes);
    std::memset(to->data(), 2, bytes);
    for (auto _ : state) {
        std::memcpy(to->data(), from->data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_FirstTouch(benchmark::State& state) {
    const std::size_t bytes = resultBytes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto fresh = buffer(bytes);
        std::memset(fresh->data(), 0xFF, bytes);
        benchmark::ClobberMemory();
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
}

void BM_Warm(benchmark::State& state) {
    const auto settings = settingsOf(state);
    platform::Raster work;
    platform::Raster result(platform::PixelLayout::rgb24());
    platform::Random random;
    IgnoredProgress progress;
    mosaic::convertToMosaic(settings, &source(), work, result, table(), random, progress);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        platform::Raster picture = mosaic::convertToMosaic(settings, &source(), work, result, table(), random, progress);
        const auto elapsed = Clock::now() - start;
        total += seconds(elapsed);
        state.SetIterationTime(seconds(elapsed));
        benchmark::DoNotOptimize(picture.constBits());
    }
    report(state, total, memcpyWarm);
}

void BM_Shown(benchmark::State& state) {
    const auto settings = settingsOf(state);
    platform::Raster work;
    platform::Raster result(platform::PixelLayout::rgb24());
    platform::Random random;
    IgnoredProgress progress;
    std::optional<platform::Raster> shown = mosaic::convertToMosaic(settings, &source(), work, result, table(), random, progress);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        platform::Raster picture = mosaic::convertToMosaic(settings, &source(), work, result, table(), random, progress);
        const auto elapsed = Clock::now() - start;
        shown = std::move(picture);  // the window lets the earlier picture go only now
        total += seconds(elapsed);
        state.SetIterationTime(seconds(elapsed));
    }
    reportFresh(state, total);
}

void BM_First(benchmark::State& state) {
    const auto settings = settingsOf(state);
    platform::Random random;
    IgnoredProgress progress;
    double total = 0;
    for (auto _ : state) {
        auto work = std::make_unique<platform::Raster>();
        auto result = std::make_unique<platform::Raster>(platform::PixelLayout::rgb24());
        const auto start = Clock::now();
        platform::Raster picture = mosaic::convertToMosaic(settings, &source(), *work, *result, table(), random, progress);
        const auto elapsed = Clock::now() - start;
        total += seconds(elapsed);
        state.SetIterationTime(seconds(elapsed));
        benchmark::DoNotOptimize(picture.constBits());
    }
    reportFresh(state, total);
}

void conversionArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"S", "F"});
    for (int s : {4, 8, 16})
        for (int f : {1, 2, 4}) b->Args({s, f});
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_MemcpyWarm)->ArgName("F")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstTouch)->ArgName("F")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Warm)->Apply(conversionArgs);
BENCHMARK(BM_Shown)->Apply(conversionArgs);
BENCHMARK(BM_First)->Apply(conversionArgs);

}  // namespace

BENCHMARK_MAIN();
