// JPEG decoding against the plainest libjpeg loop with the same decode settings
// (libjpeg's own memory source, one row per call, into a plain buffer), on the same
// 12-megapixel photo-like file, side by side in one run. Compare the medians:
//   jpeg_decode_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// BM_DecodeJpeg is the first drawing into a 1 x 1 rectangle: the decoding alone.
// BM_FirstDrawingAtOwnSize adds copying the decoded raster into a 24-bit target.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

#include "formats/jpeg/jpeg_encoder.h"
#include "picture_io/t_jpeg_image.h"
#include "platform/raster.h"
#include "tests/formats/jpeg/jpeg_decode_reference.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kQuality = 90;

// Smooth shading with a few soft shapes, plus sensor-like noise, encoded by libjpeg.
const std::vector<std::uint8_t>& photoLikeFile() {
    static const std::vector<std::uint8_t> file = [] {
        platform::Raster raster;
        if (raster.tryReset(kWidth, kHeight, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
        std::uint32_t noise = 2463534242u;
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = raster.scanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                const double u = static_cast<double>(x) / kWidth;
                const double v = static_cast<double>(y) / kHeight;
                const double hill = std::exp(-((u - 0.3) * (u - 0.3) + (v - 0.6) * (v - 0.6)) * 18.0);
                const double wave = 0.5 + 0.5 * std::sin(u * 23.0 + std::cos(v * 7.0) * 3.0);
                const int grain = static_cast<int>(noise % 13) - 6;
                const auto channel = [grain](double value) {
                    const int level = static_cast<int>(value * 255.0) + grain;
                    return static_cast<std::uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
                };
                row[x * 3 + 0] = channel(0.15 + 0.6 * hill + 0.2 * wave * v);
                row[x * 3 + 1] = channel(0.25 + 0.4 * (1.0 - v) + 0.25 * hill);
                row[x * 3 + 2] = channel(0.55 * (1.0 - hill) + 0.3 * wave * u);
            }
        }
        return formats::jpeg::encodeJpeg(raster, kQuality);
    }();
    return file;
}

void decodeWithPicture(benchmark::State& state, bool ownSize) {
    const std::vector<std::uint8_t>& file = photoLikeFile();
    platform::Raster target;
    if (target.tryReset(ownSize ? kWidth : 1, ownSize ? kHeight : 1, platform::PixelLayout::rgb24()) != 0)
        throw std::runtime_error("allocation");
    for (auto _ : state) {
        state.PauseTiming();
        auto picture = std::make_unique<picture_io::TJPEGImage>(file);
        state.ResumeTiming();
        picture->draw(target, platform::Rect{0, 0, target.width(), target.height()});
        benchmark::DoNotOptimize(picture->decodedRaster().constBits());
        state.PauseTiming();
        picture.reset();
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_DecodeJpeg(benchmark::State& state) { decodeWithPicture(state, false); }
void BM_FirstDrawingAtOwnSize(benchmark::State& state) { decodeWithPicture(state, true); }

// The output buffer is made once, outside the timing, so this is libjpeg's own cost alone
// (the decoder under test also pays for fresh memory for each picture). rowsPerCall 0
// asks for libjpeg's recommended output height (rec_outbuf_height) each call.
void libjpegLoop(benchmark::State& state, JDIMENSION rowsPerCall, bool freshRaster = false) {
    const std::vector<std::uint8_t>& file = photoLikeFile();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        platform::Raster raster;
        std::uint8_t* pixels = buffer.data();
        if (freshRaster) {
            if (raster.tryReset(kWidth, kHeight, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
            pixels = raster.bits();
        }
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr error{};
        cinfo.err = jpeg_std_error(&error);  // valid input: a failure ends the program
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&cinfo, TRUE);
        jpeg_reference::applyDecodeSettings(cinfo);
        jpeg_start_decompress(&cinfo);
        const std::size_t rowBytes = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
        if (buffer.size() < rowBytes * cinfo.output_height) throw std::runtime_error("unexpected output size");
        const JDIMENSION group = rowsPerCall != 0 ? rowsPerCall : static_cast<JDIMENSION>(cinfo.rec_outbuf_height);
        JSAMPROW rows[16];
        while (cinfo.output_scanline < cinfo.output_height) {
            JDIMENSION count = cinfo.output_height - cinfo.output_scanline;
            if (count > group) count = group;
            for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + (cinfo.output_scanline + i) * rowBytes;
            jpeg_read_scanlines(&cinfo, rows, count);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels);
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_MinimalLibjpegLoop(benchmark::State& state) { libjpegLoop(state, 1); }
void BM_LibjpegLoopRecommendedRows(benchmark::State& state) { libjpegLoop(state, 0); }
// The same loop writing into a fresh 24-bit raster for each picture, as a picture that
// keeps its decoded raster must.
void BM_MinimalLibjpegLoopIntoFreshRaster(benchmark::State& state) { libjpegLoop(state, 1, true); }

BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstDrawingAtOwnSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinimalLibjpegLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegLoopRecommendedRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinimalLibjpegLoopIntoFreshRaster)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
