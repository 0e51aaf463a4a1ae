// Decoding speed of the Netpbm reader for a 12-megapixel picture in each common form,
// beside memcpy of the same 24-bit pixel bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/netpbm/netpbm_reader.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;

// The division runs before the multiplication, so the value steps by 7 a sample and by a further
// 13 after every 4000 samples, then wraps at 16 bits: i = 4001 gives 28007 + 13 = 28020.
std::uint16_t sample(std::size_t i) { return static_cast<std::uint16_t>(i * 7 + i / kWidth * 13); }

// A file of `depth` samples a pixel, raw (one or two bytes a sample) or plain.
std::vector<std::uint8_t> netpbmFile(const std::string& header, unsigned depth, unsigned maxval, bool plain) {
    std::vector<std::uint8_t> out(header.begin(), header.end());
    for (std::size_t i = 0; i < kPixels * depth; ++i) {
        // Brings the sample into 0..maxval: 28020 becomes 116 for 255, and stays as it is for
        // 65535.
        const unsigned value = sample(i) % (maxval + 1);
        if (plain) {
            // Sixteen samples of at most three digits, each with its separator, make lines of at
            // most 64 characters, within the 70 that plain Netpbm asks for.
            const std::string text = std::to_string(value) + (i % 16 == 15 ? "\n" : " ");
            out.insert(out.end(), text.begin(), text.end());
        } else if (maxval > 255) {
            // Netpbm stores two-byte samples high byte first: 28020 goes out as 109, 116.
            out.push_back(static_cast<std::uint8_t>(value >> 8));
            out.push_back(static_cast<std::uint8_t>(value));
        } else {
            out.push_back(static_cast<std::uint8_t>(value));
        }
    }
    return out;
}

const std::string kSize = std::to_string(kWidth) + " " + std::to_string(kHeight);

// The rate counts the picture as 24-bit pixels, 36,000,000 bytes a pass whatever the file's own
// size, so that every form compares directly with BM_Memcpy24.
void decode(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    for (auto _ : state) benchmark::DoNotOptimize(formats::netpbm::decodeNetpbm(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels * 3));
}

void BM_Memcpy24(benchmark::State& state) {
    // Filling both vectors here touches their memory before the timed copies.
    const std::vector<std::uint8_t> source(kPixels * 3, 7);
    std::vector<std::uint8_t> target(kPixels * 3);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), target.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels * 3));
}
BENCHMARK(BM_Memcpy24)->Unit(benchmark::kMillisecond);

// The file is built as an argument, before the timed loop starts. The single newline after the
// maxval ends the header; the samples follow at once.
void BM_RawPpm8(benchmark::State& state) { decode(state, netpbmFile("P6 " + kSize + " 255\n", 3, 255, false)); }
BENCHMARK(BM_RawPpm8)->Unit(benchmark::kMillisecond);

void BM_RawPpm16(benchmark::State& state) { decode(state, netpbmFile("P6 " + kSize + " 65535\n", 3, 65535, false)); }
BENCHMARK(BM_RawPpm16)->Unit(benchmark::kMillisecond);

void BM_RawPgm8(benchmark::State& state) { decode(state, netpbmFile("P5 " + kSize + " 255\n", 1, 255, false)); }
BENCHMARK(BM_RawPgm8)->Unit(benchmark::kMillisecond);

void BM_PlainPpm8(benchmark::State& state) { decode(state, netpbmFile("P3 " + kSize + " 255\n", 3, 255, true)); }
BENCHMARK(BM_PlainPpm8)->Unit(benchmark::kMillisecond);

void BM_PamRgbAlpha8(benchmark::State& state) {
    const std::string header = "P7\nWIDTH " + std::to_string(kWidth) + "\nHEIGHT " + std::to_string(kHeight) +
                               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    decode(state, netpbmFile(header, 4, 255, false));
}
BENCHMARK(BM_PamRgbAlpha8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
