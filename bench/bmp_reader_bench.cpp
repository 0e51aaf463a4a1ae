// Decoding speed of the BMP reader beside memcpy of the same pixel bytes, and the
// memory a file costs that declares a large picture but carries little data.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "formats/bmp/bmp_writer.h"
#include "platform/byte_order.h"
#include "platform/raster.h"

namespace {

// Builds BMP files in memory at 24, 32 and 8 bits and in RLE8, and times decodeBmp on each. Each
// of these files is made once, on the first call of its function, and then shared by reference.
// The 24-bit file comes from the project's encoder; the others are put together by bmpOf, which
// writes the headers and a grey palette before the given pixel data. One benchmark interleaves
// decoding with memcpy to get a ratio, and the last one tracks resident memory instead of
// throughput.
constexpr int kWidth = 4000;
// BMP rows are padded to a multiple of 4 bytes. At a width of 4000 a row takes 12,000 bytes at 24
// bits and 4000 at 8, so there is no padding, and the builders and byte counts below rely on that.
constexpr int kHeight = 3000;

platform::Raster patternRaster(int width, int height) {
    platform::Raster raster(platform::PixelLayout::rgb24());
    if (raster.tryReset(width, height, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        // Here x counts bytes, not pixels, and the value wraps at 256: byte 40 of row 0 is 280,
        // stored as 24.
        for (int x = 0; x < width * 3; ++x) row[x] = static_cast<std::uint8_t>(x * 7 + y * 13);
    }
    return raster;
}

const std::vector<std::uint8_t>& bmp24() {
    static const std::vector<std::uint8_t> bytes = formats::bmp::encodeBmp24(patternRaster(kWidth, kHeight));
    return bytes;
}

std::size_t pixelBytes() { return static_cast<std::size_t>(kWidth) * 3 * kHeight; }

// The file's own layout at 8 and 32 bits: headers built here, pixels from the pattern.
std::vector<std::uint8_t> bmpOf(int bitCount, std::uint32_t compression, const std::vector<std::uint8_t>& pixels,
                                std::uint32_t colors) {
    std::vector<std::uint8_t> out;
    // A 14-byte file header and a 40-byte info header, then 4 bytes for each palette entry: with
    // 256 colors the pixels start at 54 + 1024 = 1078.
    const std::uint32_t offset = 54 + colors * 4;
    out.push_back('B');
    out.push_back('M');
    platform::appendLe32(out, offset + static_cast<std::uint32_t>(pixels.size()));
    platform::appendLe32(out, 0);
    platform::appendLe32(out, offset);
    platform::appendLe32(out, 40);
    // The fields are appended in file order, which puts the width at byte 18 and the height at
    // byte 22. BM_DecodeLargeDeclaredLittleData overwrites them at those offsets, so nothing may
    // be inserted before them.
    platform::appendLe32(out, kWidth);
    platform::appendLe32(out, kHeight);
    platform::appendLe16(out, 1);
    platform::appendLe16(out, static_cast<std::uint32_t>(bitCount));
    platform::appendLe32(out, compression);
    platform::appendLe32(out, static_cast<std::uint32_t>(pixels.size()));
    platform::appendLe32(out, 2835);
    platform::appendLe32(out, 2835);
    platform::appendLe32(out, colors);
    platform::appendLe32(out, 0);
    // Repeats the index in blue, green and red and leaves the fourth byte zero: entry 5 is
    // 0x00050505, a grey.
    for (std::uint32_t i = 0; i < colors; ++i) platform::appendLe32(out, i * 0x010101u);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

const std::vector<std::uint8_t>& bmp32() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * 4 * kHeight);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
        return bmpOf(32, 0, pixels, 0);
    }();
    return bytes;
}

const std::vector<std::uint8_t>& bmp8() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
        // The index changes every 97 pixels and starts again from 0 after 97 * 256 = 24,832
        // pixels.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i / 97);
        return bmpOf(8, 0, pixels, 256);
    }();
    return bytes;
}

// Runs of 16 pixels, each row ended by an end-of-line code.
const std::vector<std::uint8_t>& bmpRle8() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> stream;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; x += 16) {
                // A run is a count byte and a palette index. 4000 / 16 gives exactly 250 runs a
                // row; a width that is not a multiple of 16 would let the last run pass the end of
                // the row.
                stream.push_back(16);
                stream.push_back(static_cast<std::uint8_t>(x / 16 + y));
            }
            stream.push_back(0);
            stream.push_back(0);
        }
        // The pair 0, 1 marks the end of the bitmap. The whole stream is 3000 * 502 + 2 =
        // 1,506,002 bytes for 12,000,000 pixels.
        stream.push_back(0);
        stream.push_back(1);
        return bmpOf(8, 1, stream, 256);
    }();
    return bytes;
}

void BM_Memcpy24(benchmark::State& state) {
    const std::uint8_t* source = bmp24().data() + 54;
    // Filling the target touches its pages before the loop, so the copy is not charged for page
    // faults.
    std::vector<std::uint8_t> target(pixelBytes(), 1);
    for (auto _ : state) {
        std::memcpy(target.data(), source, pixelBytes());
        // The two calls make the compiler assume that the copied bytes are read; without them it
        // could drop the memcpy.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixelBytes()));
}
BENCHMARK(BM_Memcpy24)->Unit(benchmark::kMillisecond);

void BM_Decode24(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(formats::bmp::decodeBmp(bmp24()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixelBytes()));
}
BENCHMARK(BM_Decode24)->Unit(benchmark::kMillisecond);

// Both in the same loop, so that the ratio compares like with like; the time shown is
// the decoding's.
void BM_Decode24AgainstMemcpy(benchmark::State& state) {
    const std::uint8_t* source = bmp24().data() + 54;
    std::vector<std::uint8_t> target(pixelBytes(), 1);
    double memcpySeconds = 0;
    double decodeSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(target.data(), source, pixelBytes());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        platform::Raster raster = formats::bmp::decodeBmp(bmp24());
        benchmark::DoNotOptimize(raster.constBits());
        // Taken while the raster is still alive, so releasing it falls outside both measured
        // spans.
        const auto t2 = std::chrono::steady_clock::now();
        memcpySeconds += std::chrono::duration<double>(t1 - t0).count();
        decodeSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(pixelBytes());
    state.counters["memcpy_GBps"] = bytes / memcpySeconds / 1e9;
    state.counters["decode_GBps"] = bytes / decodeSeconds / 1e9;
    // Both handle the same number of bytes, so the ratio of speeds is the inverse ratio of times:
    // 3 ms for memcpy and 6 ms for decoding give 0.5.
    state.counters["decode_over_memcpy"] = memcpySeconds / decodeSeconds;
}
BENCHMARK(BM_Decode24AgainstMemcpy)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Decode32(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(formats::bmp::decodeBmp(bmp32()));
    // Counts 4 bytes a pixel as stored in the file, so this rate is not directly comparable with
    // the 24-bit one, which counts 3.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * 4 * kHeight);
}
BENCHMARK(BM_Decode32)->Unit(benchmark::kMillisecond);

void BM_Decode8(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(formats::bmp::decodeBmp(bmp8()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_Decode8)->Unit(benchmark::kMillisecond);

void BM_DecodeRle8(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(formats::bmp::decodeBmp(bmpRle8()));
    // Counts one byte for each decoded pixel and not the much shorter RLE stream, which puts the
    // rate on the same footing as BM_Decode8.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_DecodeRle8)->Unit(benchmark::kMillisecond);

// Takes the VmRSS line of the Linux process status, where stol skips the leading blanks and stops
// before the unit. Returns -1 if the line is not found.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A 30000 x 30000 24-bit header with 100 bytes of pixels: 2.7 GB declared. The raster
// is mapped lazily, so the decoding costs only the pages the data touches.
void BM_DecodeLargeDeclaredLittleData(benchmark::State& state) {
    std::vector<std::uint8_t> file = bmpOf(24, 0, std::vector<std::uint8_t>(100, 0x55), 0);
    // Replaces the 4000 x 3000 written by bmpOf, low byte first: 30000 is 0x7530, so both fields
    // become 30 75 00 00 in hex.
    for (std::size_t i = 0; i < 4; ++i) file[18 + i] = file[22 + i] = static_cast<std::uint8_t>(30000 >> (8 * i));
    long grownKilobytes = 0;
    std::size_t declared = 0;
    for (auto _ : state) {
        const long before = residentKilobytes();
        platform::Raster raster = formats::bmp::decodeBmp(file);
        // Must be read while the raster exists, or its pages might already have been given back.
        // The value is assigned, not summed, so the counter shows the last iteration.
        grownKilobytes = residentKilobytes() - before;
        declared = raster.pixelBytes();
        benchmark::DoNotOptimize(raster.constBits());
    }
    state.counters["declared_MB"] = static_cast<double>(declared) / 1e6;
    state.counters["resident_growth_MB"] = static_cast<double>(grownKilobytes) / 1e3;
}
BENCHMARK(BM_DecodeLargeDeclaredLittleData)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
