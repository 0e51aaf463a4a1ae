// Frames of 1080p through the frame pipeline with the mosaic plan, the decoder and encoder
// left out (a source that hands the same frame on, a sink that drops what it gets), so what
// is measured is the conversion on every core and the pipeline's own hand-overs; against
// the same conversions one after another on one thread ("x_one_thread"). Frames a second
// are reported as "fps"; a video of 25 frames a second is real time.
//   frame_pipeline_bench --benchmark_filter=BM_Pipeline

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "pipeline/frame_pipeline.h"
#include "pipeline/mosaic_frames.h"
#include "tiles/tile_table_builder.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 120;

const tiles::TileTable& table() {
    static const tiles::TileTable* built = [] {
        auto* t = new tiles::TileTable;
        tiles::buildTileTable(*t, std::string(QUORVEX_SOURCE_DIR) + "/assets");
        return t;
    }();
    return *built;
}

platform::Raster noise() {
    platform::Raster raster(platform::PixelLayout::rgb24());
    if (raster.tryReset(kWidth, kHeight, platform::PixelLayout::rgb24()) != 0) std::abort();
    std::mt19937 generator(1);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        for (int i = 0; i < kWidth * 3; ++i) row[i] = static_cast<std::uint8_t>(generator());
    }
    return raster;
}

class RepeatedFrame : public formats::FrameSource {
public:
    explicit RepeatedFrame(const platform::Raster& frame) : frame_(frame) {
        info_.width = kWidth;
        info_.height = kHeight;
    }
    const formats::MotionInfo& info() const override { return info_; }
    bool next(formats::MotionFrame& frame) override {
        if (given_ == kFrames) return false;
        frame.picture = frame_;
        frame.time = given_++;
        return true;
    }

private:
    const platform::Raster& frame_;
    formats::MotionInfo info_;
    int given_ = 0;
};

class DroppingSink : public formats::FrameSink {
public:
    void write(const formats::MotionFrame& frame) override { benchmark::DoNotOptimize(frame.picture.constBits()); }
    void finish() override {}
};

void BM_Pipeline(benchmark::State& state) {
    const mosaic::MosaicSettings settings{static_cast<int>(state.range(0)), 1, static_cast<int>(state.range(1))};
    const platform::Raster frame = noise();
    double pipelineSeconds = 0;
    double oneThreadSeconds = 0;
    for (auto _ : state) {
        platform::Random random;
        random.setSeed(1);
        pipeline::MosaicFrames frames(settings, kWidth, kHeight, table(), random, false);
        RepeatedFrame source(frame);
        DroppingSink sink;
        const auto start = std::chrono::steady_clock::now();
        pipeline::runFramePipeline(source, frames, sink);
        const auto mid = std::chrono::steady_clock::now();
        // The same frames on this thread alone, each into one result.
        platform::Raster result(platform::PixelLayout::rgb24());
        if (result.tryReset(frames.resultWidth(), frames.resultHeight(), platform::PixelLayout::rgb24()) != 0) std::abort();
        for (int i = 0; i < kFrames; ++i) {
            frames.startFrame();
            frames.drawRows(frame, 0, frames.resultHeight(), result.bits(), result.stride());
        }
        const auto end = std::chrono::steady_clock::now();
        pipelineSeconds += std::chrono::duration<double>(mid - start).count();
        oneThreadSeconds += std::chrono::duration<double>(end - mid).count();
        state.SetIterationTime(std::chrono::duration<double>(mid - start).count());
    }
    state.counters["fps"] = kFrames * state.iterations() / pipelineSeconds;
    state.counters["x_one_thread"] = pipelineSeconds / oneThreadSeconds;
}

BENCHMARK(BM_Pipeline)
    ->ArgNames({"S", "F"})
    ->Args({8, 1})
    ->Args({4, 1})
    ->Args({8, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
