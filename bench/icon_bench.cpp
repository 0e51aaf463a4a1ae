// Icon images: decoding a 256 x 256 PNG entry and a 48 x 48 32-bit DIB, refusing the
// decompression bomb, and drawing with alpha and with masks beside the simple
// pixel-by-pixel form the drawer replaces.
//   icon_bench --benchmark_repetitions=3

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/error.h"
#include "formats/ico/icon_draw.h"
#include "formats/ico/icon_reader.h"
#include "platform/scaled_draw.h"

namespace {

// Times reading an icon's entries into pixels and drawing such pixels onto a raster. The decode
// benchmarks load a file once, parse its directory once, and repeat just the image decoding. The
// draw benchmarks skip files: they build a patterned image in memory and blend it into the same
// target again and again, once through drawIconImage and once through a hand-written loop over the
// same 401 x 401 square. A file that can't be opened comes back as an empty vector, which the
// callers turn into a skipped benchmark.
std::vector<std::uint8_t> sharedIcon(const char* name) {
    const std::filesystem::path path = std::filesystem::path(QUORVEX_TESTDATA_DIR) / "ico/pillow" / name;
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void decodeEntry(benchmark::State& state, const char* name, std::size_t entry) {
    const auto file = sharedIcon(name);
    if (file.empty()) {
        state.SkipWithError("shared test files not found");
        // SkipWithError just marks the run; the return is what keeps the empty bytes from
        // readIconDirectory.
        return;
    }
    const auto entries = formats::ico::readIconDirectory(file);
    // at() throws std::out_of_range if the file holds fewer entries than the index asks for.
    for (auto _ : state) benchmark::DoNotOptimize(formats::ico::decodeIconImage(file, entries.at(entry)));
}

void BM_DecodePng256(benchmark::State& state) { decodeEntry(state, "pillow.ico", 0); }
void BM_DecodeDib32Bit48(benchmark::State& state) { decodeEntry(state, "python.ico", 2); }

void BM_RefuseDecompressionBomb(benchmark::State& state) {
    const auto file = sharedIcon("decompression_bomb.ico");
    if (file.empty()) {
        state.SkipWithError("shared test files not found");
        return;
    }
    const auto entries = formats::ico::readIconDirectory(file);
    for (auto _ : state) {
        try {
            formats::ico::decodeIconImage(file, entries.at(0));
        } catch (const platform::Error& e) {
            benchmark::DoNotOptimize(e.message().size());
        }
    }
}

formats::ico::IconImage syntheticImage(formats::ico::IconImage::Blend blend) {
    formats::ico::IconImage image;
    image.width = 256;
    image.height = 256;
    image.blend = blend;
    image.color.resize(256 * 256 * 3);
    image.mask.resize(256 * 256);
    for (std::size_t i = 0; i < image.mask.size(); ++i) {
        image.color[3 * i] = static_cast<std::uint8_t>(i);
        image.color[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
        image.color[3 * i + 2] = static_cast<std::uint8_t>(i * 7);
        // The AND/XOR mask is 0xFF on every third pixel and 0 elsewhere, so both outcomes occur;
        // alpha runs through many levels. Pixel 300 gets colour bytes 44, 1, 52 and mask 255, or
        // alpha 60.
        image.mask[i] = blend == formats::ico::IconImage::Blend::Alpha ? static_cast<std::uint8_t>(i * 13) : (i % 3 ? 0 : 0xFF);
    }
    return image;
}

platform::Raster viewTarget() {
    platform::Raster target(platform::PixelLayout::rgb24());
    target.setWidth(593);
    target.setHeight(401);
    return target;
}

// Into the result view's box, scaled to 401 x 401.
void BM_DrawScaled(benchmark::State& state) {
    // The argument is cast straight to Blend, so it must match the enumerator's numeric value.
    const auto image = syntheticImage(static_cast<formats::ico::IconImage::Blend>(state.range(0)));
    platform::Raster target = viewTarget();
    for (auto _ : state) {
        formats::ico::drawIconImage(target, platform::Rect{0, 0, 401, 401}, image);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 401 * 401);
}

void BM_DrawScaledPixelByPixel(benchmark::State& state) {
    const auto image = syntheticImage(static_cast<formats::ico::IconImage::Blend>(state.range(0)));
    platform::Raster target = viewTarget();
    for (auto _ : state) {
        for (int x = 0; x < 401; ++x) {
            for (int y = 0; y < 401; ++y) {
                // Rows are 256 pixels long: source row 2, column 3 gives i = 515, with colour
                // bytes from 1545.
                const auto i = static_cast<std::size_t>(platform::nearestSourceIndex(y, 401, 256)) * 256 +
                               static_cast<std::size_t>(platform::nearestSourceIndex(x, 401, 256));
                const platform::Color t = target.pixel(x, y);
                const unsigned tc[3] = {platform::redOf(t), platform::greenOf(t), platform::blueOf(t)};
                unsigned out[3];
                for (int k = 0; k < 3; ++k) {
                    const unsigned c = image.color[3 * i + static_cast<std::size_t>(k)];
                    const unsigned m = image.mask[i];
                    // With AND/XOR, mask 0 replaces the target by c and mask 255 XORs them: 200
                    // and 44 give 228. With alpha, adding 127 rounds to nearest: c 200, target
                    // 100, m 60 gives 31627 / 255 = 124, where plain truncation gives 123.
                    out[k] = image.blend == formats::ico::IconImage::Blend::AndXor ? ((tc[k] & m) ^ c)
                                                                                   : (c * m + tc[k] * (255 - m) + 127) / 255;
                }
                target.setPixel(x, y, platform::rgb(out[0], out[1], out[2]));
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 401 * 401);
}

BENCHMARK(BM_DecodePng256);
BENCHMARK(BM_DecodeDib32Bit48);
BENCHMARK(BM_RefuseDecompressionBomb);
// Argument: 0 mask (AND/XOR), 1 alpha.
BENCHMARK(BM_DrawScaled)->Arg(0)->Arg(1);
// Takes the same arguments as BM_DrawScaled, so results pair up by blend.
BENCHMARK(BM_DrawScaledPixelByPixel)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
