// The encoder against the plainest libjpeg loop with the same settings (libjpeg's own
// memory destination, one row per call), on the same 48-megapixel result picture.
// Compare the two medians:
//   jpeg_encode_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

#include "formats/jpeg/jpeg_encoder.h"
#include "platform/raster.h"

namespace {

constexpr int kWidth = 8000;
constexpr int kHeight = 6000;
constexpr int kQuality = 80;

// Looks like a mosaic: 16-pixel cells of green-tinted glyph strokes at varying brightness.
const platform::Raster& mosaicLikePicture() {
    static const platform::Raster picture = [] {
        platform::Raster raster(platform::PixelLayout::rgb24());
        if (raster.tryReset(kWidth, kHeight, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
        std::uint32_t state = 2463534242u;
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = raster.scanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                const std::uint32_t cell = static_cast<std::uint32_t>((x / 16) * 7919 + (y / 16) * 104729);
                const std::uint32_t level = (cell * 2654435761u) >> 24;
                const bool stroke = ((x + (cell & 3)) % 5 == 0) || ((y + (cell >> 2 & 3)) % 7 == 0);
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const std::uint32_t green = stroke ? level : level / 8;
                row[x * 3 + 0] = static_cast<std::uint8_t>(green / 4);
                row[x * 3 + 1] = static_cast<std::uint8_t>(green ^ (state & 3));
                row[x * 3 + 2] = static_cast<std::uint8_t>(green / 6);
            }
        }
        return raster;
    }();
    return picture;
}

void BM_EncodeJpeg(benchmark::State& state) {
    const platform::Raster& picture = mosaicLikePicture();
    std::size_t size = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> file = formats::jpeg::encodeJpeg(picture, kQuality);
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["file_bytes"] = static_cast<double>(size);
}

void BM_MinimalLibjpegLoop(benchmark::State& state) {
    const platform::Raster& picture = mosaicLikePicture();
    unsigned long size = 0;
    for (auto _ : state) {
        jpeg_compress_struct cinfo{};
        jpeg_error_mgr error{};
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_compress(&cinfo);
        unsigned char* buffer = nullptr;
        size = 0;
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = kWidth;
        cinfo.image_height = kHeight;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, kQuality, TRUE);
        cinfo.dct_method = JDCT_FLOAT;
        jpeg_start_compress(&cinfo, TRUE);
        for (int y = 0; y < kHeight; ++y) {
            JSAMPROW row = const_cast<JSAMPROW>(picture.constScanLine(y));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
    state.counters["file_bytes"] = static_cast<double>(size);
}

BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinimalLibjpegLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
