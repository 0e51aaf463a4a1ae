// Frames a second through the video wrapper at 1080p: reading an H.264 clip into 24-bit
// frames (demuxing, decoding, colour conversion), and writing 24-bit frames with libx264 at
// two presets. The clip is made at start with the sink itself, 48 frames of a moving pattern.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/video/ffmpeg/video_sink.h"
#include "formats/video/ffmpeg/video_source.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 48;

// Keeps all 48 frames in memory, about 300 MB of pixels, so that making them is no part of writing
// them.
std::vector<formats::MotionFrame> patternFrames() {
    std::vector<formats::MotionFrame> frames;
    for (int i = 0; i < kFrames; ++i) {
        formats::MotionFrame frame;
        frame.picture = platform::Raster(platform::PixelLayout::rgb24());
        frame.picture.tryReset(kWidth, kHeight, platform::PixelLayout::rgb24());
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = frame.picture.scanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                // A ramp that moves 4 pixels to the left each frame and wraps at 256: x = 100 in
                // frame 2 holds 108, as x = 104 did in frame 1.
                row[3 * x] = static_cast<std::uint8_t>(x + 4 * i);
                // Squares of 8 x 8 pixels, 0 or 200, that swap with every frame: x = 8, y = 0 is
                // 200 in frame 0 and 0 in frame 1.
                row[3 * x + 1] = static_cast<std::uint8_t>(((x / 8 + y / 8 + i) % 2) * 200);
                // Moves down two rows a frame; negative values wrap, so row 0 of frame 1 holds
                // 254.
                row[3 * x + 2] = static_cast<std::uint8_t>(y - 2 * i);
            }
        }
        // Counted in the time base of clipInfo, 1/24 second, so the 48 frames last two seconds.
        frame.time = i;
        frame.duration = 1;
        frames.push_back(std::move(frame));
    }
    return frames;
}

formats::MotionInfo clipInfo() {
    formats::MotionInfo info;
    info.width = kWidth;
    info.height = kHeight;
    info.timeBase = {1, 24};
    info.frameRate = {24, 1};
    return info;
}

const std::vector<formats::MotionFrame>& frames() {
    static const std::vector<formats::MotionFrame> kept = patternFrames();
    return kept;
}

std::string clipPath() { return (std::filesystem::temp_directory_path() / "quorvex_video_bench.mp4").string(); }

void write(const std::string& path, const std::string& preset) {
    formats::MotionOptions options;
    options.preset = preset;
    options.crf = 20;
    options.audio = false;
    const auto sink = formats::video::openVideoSink(path, formats::video::Container::Mp4, clipInfo(), options);
    for (const formats::MotionFrame& frame : frames()) sink->write(frame);
    sink->finish();
}

void BM_ReadH264(benchmark::State& state) {
    // The benchmark function may be called several times while the iteration count is settled; the
    // static makes the clip once, before any timing.
    static const bool made = (write(clipPath(), "ultrafast"), true);
    (void)made;
    for (auto _ : state) {
        const auto source = formats::video::openVideoSource(clipPath());
        formats::MotionFrame frame;
        while (source->next(frame)) benchmark::DoNotOptimize(frame.picture.constScanLine(0));
    }
    // The 48 frames are multiplied by the iterations and divided by the time: half a second an
    // iteration shows as 96 frames/s.
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WriteH264(benchmark::State& state, const char* preset) {
    // Builds the shared frames now, or the first timed write would pay for them.
    frames();
    const std::string path = (std::filesystem::temp_directory_path() / "quorvex_video_bench_out.mp4").string();
    for (auto _ : state) write(path, preset);
    std::remove(path.c_str());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

// Wall time, because codec work on other threads would be missing from the calling thread's CPU
// time.
BENCHMARK(BM_ReadH264)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteH264, ultrafast, "ultrafast")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteH264, medium, "medium")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
