// A 12-megapixel photo-like JPEG's rows decoded into a fresh 24-bit raster, as the batch
// tool's source is: by the row decoder on one thread, and in bands on every processor
// (the walk of the data included), side by side in one run. Compare the medians:
//   jpeg_band_rows_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// The file is what a camera or an editor writes at quality 92: 4:4:4 (as ImageMagick
// writes from quality 90 up) and 4:2:0. BM_WalkOnly is the walk alone.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "formats/jpeg/bands/banded_jpeg_rows.h"
#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/jpeg_reader.h"
#include "platform/processors.h"
#include "platform/raster.h"
#include "tests/formats/jpeg/bands/generated_jpeg.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

const std::vector<std::uint8_t>& photoFile(bool subsampled) {
    static const auto make = [](bool twoByTwo) {
        bands_test::Recipe recipe;
        recipe.width = kWidth;
        recipe.height = kHeight;
        recipe.quality = 92;
        recipe.lumaHorizontal = recipe.lumaVertical = twoByTwo ? 2 : 1;
        return bands_test::makeJpeg(recipe);
    };
    static const std::vector<std::uint8_t> full = make(false);
    static const std::vector<std::uint8_t> half = make(true);
    return subsampled ? half : full;
}

platform::Raster freshRaster() {
    platform::Raster raster;
    if (raster.tryReset(kWidth, kHeight, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
    return raster;
}

void BM_RowDecoder(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = photoFile(state.range(0) != 0);
    for (auto _ : state) {
        platform::Raster raster = freshRaster();
        formats::jpeg::JpegRowDecoder decoder(file);
        while (decoder.readRows(raster.scanLine(decoder.rowsDone()), raster.stride(), 32) > 0) {}
        if (!decoder.finished()) throw std::runtime_error("decoding failed");
        benchmark::DoNotOptimize(raster.constBits());
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_Bands(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = photoFile(state.range(0) != 0);
    for (auto _ : state) {
        platform::Raster raster = freshRaster();
        formats::jpeg::bands::BandedJpegRows rows(file);
        if (rows.decode(
                raster.bits(), raster.stride(), [](int) {}, [] { return false; }) != 0)
            throw std::runtime_error("decoding failed");
        // The top bands come the usual way while the data is walked, the rest in bands.
        if (rows.bandedRows() == 0) throw std::runtime_error("not decoded in bands");
        benchmark::DoNotOptimize(raster.constBits());
    }
    state.counters["threads"] = platform::usableProcessors();
}

void BM_WalkOnly(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = photoFile(state.range(0) != 0);
    const auto header = formats::jpeg::bands::readScanHeader(file);
    if (!header) throw std::runtime_error("no header");
    for (auto _ : state) {
        const auto layout = formats::jpeg::bands::scanEntropy(file, *header, platform::usableProcessors());
        if (!layout) throw std::runtime_error("not clean");
        benchmark::DoNotOptimize(layout->rows.data());
    }
}

BENCHMARK(BM_RowDecoder)->ArgName("subsampled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bands)->ArgName("subsampled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkOnly)->ArgName("subsampled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
