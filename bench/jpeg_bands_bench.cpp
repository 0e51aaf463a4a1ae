// Finding where each MCU row of a 12-megapixel photo-like JPEG (4:4:4, quality 92, as a
// camera saves; also with a restart marker every row) begins, on 1 and on 15 threads, against libjpeg decoding the same file:
// whole, with the program's settings; and only its Huffman decoding (the coefficients read,
// and the rows skipped). Side by side in one run; compare the medians:
//   jpeg_bands_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

#include "formats/jpeg/bands/entropy_layout.h"
#include "tests/formats/jpeg/jpeg_decode_reference.h"

namespace {

// At 4:4:4 an MCU is 8 x 8 pixels, so the picture has 375 rows of 500 MCUs, with none cut off at
// an edge.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kQuality = 92;

// Smooth shading with soft shapes, fine detail and sensor-like noise in every channel.
std::vector<std::uint8_t> photoLikePixels() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
    std::uint32_t noise = 2463534242u;
    std::size_t i = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double u = static_cast<double>(x) / kWidth;
            const double v = static_cast<double>(y) / kHeight;
            // A soft round bump: 1 at u = 0.3, v = 0.6, and down to about 0.01 at a distance of
            // 0.5.
            const double hill = std::exp(-((u - 0.3) * (u - 0.3) + (v - 0.6) * (v - 0.6)) * 18.0);
            const double wave = 0.5 + 0.5 * std::sin(u * 23.0 + std::cos(v * 7.0) * 3.0);
            // Works on pixel positions rather than on u and v, so it repeats about every 9 pixels
            // across and puts detail into nearly every 8 x 8 block.
            const double detail = 0.5 + 0.5 * std::sin(x * 0.7 + std::sin(y * 0.31) * 4.0);
            const double base[3] = {0.15 + 0.5 * hill + 0.2 * wave * v + 0.1 * detail, 0.25 + 0.4 * (1.0 - v) + 0.2 * hill,
                                    0.5 * (1.0 - hill) + 0.3 * wave * u + 0.1 * detail};
            for (double channel : base) {
                // The generator steps once per channel, not once per pixel, so the three channels
                // get different noise.
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // The remainder is made signed before 18 is taken off, giving noise from -18 to
                // 18. A channel of 0.05 gives 12, which can fall to -6, so the next line clamps to
                // 0 to 255.
                const int level = static_cast<int>(channel * 255.0) + static_cast<int>(noise % 37) - 18;
                pixels[i++] = static_cast<std::uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
            }
        }
    return pixels;
}

// Compresses the generated picture in memory. restartRows is the number of MCU rows between
// restart markers; 0 writes none.
std::vector<std::uint8_t> encodePhoto(int restartRows) {
    const std::vector<std::uint8_t> pixels = photoLikePixels();
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);  // valid input: a failure ends the program
    jpeg_create_compress(&cinfo);
    // Starting from null and 0 makes jpeg_mem_dest allocate the buffer itself and enlarge it as
    // needed. It then belongs to the caller, hence the free below.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and overwrites the other parameters, so quality,
    // restarts and sampling have to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    cinfo.restart_in_rows = restartRows;
    // The libjpeg default halves the colour channels in both directions; factors of 1 throughout
    // make the file 4:4:4.
    for (int c = 0; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + static_cast<std::size_t>(cinfo.next_scanline) * kWidth * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes out what is still held back and only then stores the final buffer and size, so the
    // bytes can be copied only after this call.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Encoded on the first call and kept, so later runs and repetitions read the same bytes.
const std::vector<std::uint8_t>& photoLikeFile() {
    static const std::vector<std::uint8_t> file = encodePhoto(0);
    return file;
}

// The same picture with a restart marker after every MCU row, as some cameras write.
const std::vector<std::uint8_t>& restartingPhotoLikeFile() {
    static const std::vector<std::uint8_t> file = encodePhoto(1);
    return file;
}

// Times scanEntropy alone: the header is read once before the loop, and range(0) is the thread
// count. A failed scan throws, so it cannot pass for a fast one.
void scan(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    const std::optional<formats::jpeg::bands::ScanHeader> header = formats::jpeg::bands::readScanHeader(file);
    if (!header) throw std::runtime_error("header refused");
    for (auto _ : state) {
        std::optional<formats::jpeg::bands::EntropyLayout> layout =
            formats::jpeg::bands::scanEntropy(file, *header, static_cast<int>(state.range(0)));
        if (!layout) throw std::runtime_error("layout not found");
        benchmark::DoNotOptimize(layout->rows.data());
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_ScanEntropy(benchmark::State& state) { scan(state, photoLikeFile()); }
void BM_ScanEntropyRestartEveryRow(benchmark::State& state) { scan(state, restartingPhotoLikeFile()); }

void BM_ReadScanHeader(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = photoLikeFile();
    for (auto _ : state) benchmark::DoNotOptimize(formats::jpeg::bands::readScanHeader(file));
}

// How far libjpeg goes: to finished pixels, to the coefficients without turning them into pixels,
// or past all rows but the last.
enum class LibjpegWork { FullDecode, CoefficientsOnly, SkipRows };

void libjpeg(benchmark::State& state, LibjpegWork work) {
    const std::vector<std::uint8_t>& file = photoLikeFile();
    // Room for 16 rows, 192,000 bytes, overwritten again and again, so a full decode is not
    // charged for storing a whole picture.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(kWidth) * 3 * 16);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr error{};
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&cinfo, TRUE);
        if (work == LibjpegWork::CoefficientsOnly) {
            // Reads the whole scan into arrays that cinfo owns, so they go with
            // jpeg_destroy_decompress and need no freeing here.
            benchmark::DoNotOptimize(jpeg_read_coefficients(&cinfo));
        } else {
            // jpeg_read_header fills in default settings and jpeg_start_decompress acts on them,
            // so changes belong between the two.
            jpeg_reference::applyDecodeSettings(cinfo);
            jpeg_start_decompress(&cinfo);
            // Skips 2,999 of the 3,000 rows. The last is left for the loop below: a skip that
            // reaches the bottom lets libjpeg-turbo end at once without decoding what lies
            // between.
            if (work == LibjpegWork::SkipRows) jpeg_skip_scanlines(&cinfo, cinfo.output_height - 1);
            JSAMPROW pointers[16];
            // A call may return fewer than 16 rows, so the loop goes by output_scanline. It has to
            // reach the end, since jpeg_finish_decompress treats missing rows as an error.
            for (int i = 0; i < 16; ++i) pointers[i] = rows.data() + static_cast<std::size_t>(i) * kWidth * 3;
            while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, pointers, 16);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_LibjpegDecode(benchmark::State& state) { libjpeg(state, LibjpegWork::FullDecode); }
void BM_LibjpegReadCoefficients(benchmark::State& state) { libjpeg(state, LibjpegWork::CoefficientsOnly); }
void BM_LibjpegSkipAllButLastRow(benchmark::State& state) { libjpeg(state, LibjpegWork::SkipRows); }

// The arguments are thread counts. Real time is used because the CPU time of the calling thread
// would leave out the other threads' work.
BENCHMARK(BM_ScanEntropy)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanEntropyRestartEveryRow)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadScanHeader)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LibjpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegReadCoefficients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegSkipAllButLastRow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
