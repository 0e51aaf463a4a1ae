// The JPEG encoder on a 192-megapixel mosaic (a 4000 x 3000 photo-like picture with fine
// detail and noise, converted at symbol size 8 and final size 4, as the batch tool and
// the window make it), against the plainest libjpeg loop with the same settings in the
// same run (libjpeg's own memory destination, one row per call).
//   jpeg_encode_bench --benchmark_filter='Encode|Plain' --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//   taskset -c 0 jpeg_encode_bench --benchmark_filter='Encode|Plain' --benchmark_repetitions=5   (one core)
//   jpeg_encode_bench --benchmark_filter=Save           (peak memory of saving the picture)
// (save_peak_memory, beside it, gives the same peak to a tool that reads it from outside.)
//   jpeg_encode_bench --benchmark_filter=Small          (where stripes start to pay)
//   jpeg_encode_bench --benchmark_filter='Workers|Plain' --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                                                       (scaling with 1 to 15 workers)
//   jpeg_encode_bench --benchmark_filter=FilledLarge    (memory of a 40000 x 40000 encode from rows)
//   jpeg_encode_bench --benchmark_filter=BlockCache --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                                                       (the workers' block cache on and off, for the mosaic
//                                                        and for the photo it is made from, on 1 and 15 workers)
// Compare the medians of EncodeJpeg (the file into a sink that counts it),
// EncodeJpegIntoMemory and PlainLibjpegPass; StripesOnOneWorker shows what
// the stripes cost on one thread. The Save benchmarks report what saving adds to the
// resident memory at its peak, over the memory with the picture made, in pictures
// (extra_over_picture: 0.25 is the picture plus a quarter).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_encoder.h"
#include "formats/jpeg/jpeg_striped_encoder.h"
#include "mosaic/conversion.h"
#include "picture_io/save_picture.h"
#include "platform/file_replace.h"
#include "platform/processors.h"
#include "platform/raster.h"
#include "platform/random.h"
#include "tests/formats/jpeg/plain_libjpeg_pass.h"
#include "tiles/tile_table_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSourceWidth = 4000;
constexpr int kSourceHeight = 3000;
constexpr int kQuality = 80;

class NullProgress : public mosaic::ProgressSink {
public:
    void setPosition(int) noexcept override {}
};

// Smooth shapes, fine texture and sensor-like noise in every channel.
platform::Raster photoLike(int width, int height) {
    platform::Raster raster(platform::PixelLayout::rgb24());
    if (raster.tryReset(width, height, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
    std::uint32_t noise = 2463534242u;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double shape = std::sin(x * 0.004) * std::cos(y * 0.006) + 0.5 * std::sin((x + y) * 0.0013);
            const double texture = 0.25 * std::sin(x * 0.9) * std::sin(y * 1.3) + 0.15 * std::sin((x - 2 * y) * 0.37);
            const int grain = static_cast<int>(noise & 31) - 16;
            const auto channel = [&](double base) {
                const int value = static_cast<int>(128 + 80 * base + 60 * texture) + grain;
                return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
            };
            row[3 * x] = channel(shape);
            row[3 * x + 1] = channel(-0.7 * shape + 0.2);
            row[3 * x + 2] = channel(0.4 * shape - 0.3);
        }
    }
    return raster;
}

const platform::Raster& mosaicPicture() {
    static const platform::Raster picture = [] {
        tiles::TileTable tileTable;
        tiles::buildTileTable(tileTable, (fs::path(QUORVEX_SOURCE_DIR) / "assets").string());
        platform::Raster photo = photoLike(kSourceWidth, kSourceHeight);
        platform::RasterGraphic source(photo);
        platform::Raster work;
        platform::Raster result;
        result.setPixelFormat24();
        platform::Random random;
        random.setSeed(1);
        NullProgress progress;
        return mosaic::convertToMosaic(mosaic::MosaicSettings{8, 1, 4}, &source, work, result, tileTable, random, progress);
    }();
    return picture;
}

void BM_EncodeJpeg(benchmark::State& state) {
    const platform::Raster& picture = mosaicPicture();
    std::size_t size = 0;
    for (auto _ : state) {
        size = 0;
        formats::jpeg::encodeJpeg(picture, kQuality, [&](std::span<const std::uint8_t> bytes) { size += bytes.size(); });
    }
    state.counters["file_bytes"] = static_cast<double>(size);
    state.counters["cores"] = platform::usableProcessors();
}

// The same, collecting the file in memory as the plain pass does.
void BM_EncodeJpegIntoMemory(benchmark::State& state) {
    const platform::Raster& picture = mosaicPicture();
    std::size_t size = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> file = formats::jpeg::encodeJpeg(picture, kQuality);
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["file_bytes"] = static_cast<double>(size);
}

void BM_StripesOnOneWorker(benchmark::State& state) {
    const platform::Raster& picture = mosaicPicture();
    std::size_t size = 0;
    for (auto _ : state) {
        size = 0;
        formats::jpeg::encodeInStripes(picture, kQuality, {1, 256, nullptr},
                                       [&](std::span<const std::uint8_t> bytes) { size += bytes.size(); });
    }
    state.counters["file_bytes"] = static_cast<double>(size);
}

// The processor time of the whole process (every thread), in seconds.
double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double wallSeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The striped encode with the cut chosen for a given number of workers (1, 2, 4, 8, 15),
// to show how it scales against PlainLibjpegPass in the same run.
void BM_StripedWorkers(benchmark::State& state) {
    const platform::Raster& picture = mosaicPicture();
    const int workers = static_cast<int>(state.range(0));
    formats::jpeg::StripeSettings settings =
        formats::jpeg::chooseStripes(picture.width(), picture.height(), std::max(2, workers));
    settings.workers = workers;
    std::size_t size = 0;
    const double cpuBefore = processSeconds();
    const double wallBefore = wallSeconds();
    for (auto _ : state) {
        size = 0;
        formats::jpeg::encodeInStripes(picture, kQuality, settings,
                                       [&](std::span<const std::uint8_t> bytes) { size += bytes.size(); });
    }
    state.counters["file_bytes"] = static_cast<double>(size);
    state.counters["stripe_rows"] = settings.stripeRows;
    // Cores kept busy on average, and the processor time of one encode: whether the
    // workers wait (for the joining, for each other, for other programs) or work slower.
    state.counters["cores_busy"] = (processSeconds() - cpuBefore) / (wallSeconds() - wallBefore);
    state.counters["cpu_ms"] = (processSeconds() - cpuBefore) * 1e3 / static_cast<double>(state.iterations());
}

// Every core, stripes of a given height: how the stripe size moves the scaling.
void BM_StripeRows(benchmark::State& state) {
    const platform::Raster& picture = mosaicPicture();
    const formats::jpeg::StripeSettings settings{platform::usableProcessors(), static_cast<int>(state.range(0)), nullptr};
    for (auto _ : state) formats::jpeg::encodeInStripes(picture, kQuality, settings, [&](std::span<const std::uint8_t>) {});
}

// The same picture's rows made by a filler (copied from the picture, as a conversion
// would draw them) into the workers' stripes: what the streamed path costs over the
// whole-raster one.
void BM_FilledWorkers(benchmark::State& state) {
    const platform::Raster& picture = mosaicPicture();
    const int workers = static_cast<int>(state.range(0));
    formats::jpeg::StripeSettings settings = formats::jpeg::chooseFilledStripes(picture.width(), picture.height(), workers, 8);
    settings.workers = workers;
    const formats::jpeg::RowFiller copy = [&](int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) {
        for (int y = 0; y < rowCount; ++y)
            std::memcpy(out + static_cast<std::size_t>(y) * stride, picture.constScanLine(firstRow + y),
                        static_cast<std::size_t>(picture.width()) * 3);
    };
    std::size_t size = 0;
    for (auto _ : state) {
        size = 0;
        formats::jpeg::encodeFilledStripes(picture.width(), picture.height(), kQuality, settings, copy,
                                           [&](std::span<const std::uint8_t> bytes) { size += bytes.size(); });
    }
    state.counters["file_bytes"] = static_cast<double>(size);
    state.counters["stripe_rows"] = settings.stripeRows;
}

// The photo the mosaic is made from, as a photo saved by the program would be encoded.
const platform::Raster& sourcePhoto() {
    static const platform::Raster photo = photoLike(kSourceWidth, kSourceHeight);
    return photo;
}

// The striped encode with the workers' block cache (arg 1: 1) or without (0), for the
// mosaic (arg 0: 0), whose blocks repeat, or the photo (1), whose blocks do not, on
// arg 2 workers: what the cache gains, and that it costs a photo nothing.
void BM_BlockCache(benchmark::State& state) {
    const platform::Raster& picture = state.range(0) == 0 ? mosaicPicture() : sourcePhoto();
    const int workers = static_cast<int>(state.range(2));
    formats::jpeg::StripeSettings settings =
        formats::jpeg::chooseStripes(picture.width(), picture.height(), std::max(2, workers));
    settings.workers = workers;
    settings.blockCache = state.range(1) != 0;
    std::size_t size = 0;
    const double cpuBefore = processSeconds();
    for (auto _ : state) {
        size = 0;
        formats::jpeg::encodeInStripes(picture, kQuality, settings,
                                       [&](std::span<const std::uint8_t> bytes) { size += bytes.size(); });
    }
    state.counters["file_bytes"] = static_cast<double>(size);
    state.counters["cpu_ms"] = (processSeconds() - cpuBefore) * 1e3 / static_cast<double>(state.iterations());
    state.SetLabel(std::string(state.range(0) == 0 ? "mosaic" : "photo") + (settings.blockCache ? ", cache" : ", no cache"));
}

// One libjpeg pass over the whole picture into libjpeg's memory destination; the size.
unsigned long plainLibjpegPass(const platform::Raster& picture) {
    const jpeg_reference::PlainFile file = jpeg_reference::plainLibjpegPass(picture, kQuality);
    benchmark::DoNotOptimize(file.bytes.get());
    return file.size;
}

void BM_PlainLibjpegPass(benchmark::State& state) {
    const platform::Raster& picture = mosaicPicture();
    unsigned long size = 0;
    for (auto _ : state) size = plainLibjpegPass(picture);
    state.counters["file_bytes"] = static_cast<double>(size);
}

// Around the size below which the encoder keeps one pass: a square photo-like picture of
// the given side, in one pass and in stripes on every core.
const platform::Raster& squarePicture(int side) {
    static std::map<int, platform::Raster> pictures;
    auto found = pictures.find(side);
    if (found == pictures.end()) found = pictures.emplace(side, photoLike(side, side)).first;
    return found->second;
}

void BM_SmallOnePass(benchmark::State& state) {
    const platform::Raster& picture = squarePicture(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(plainLibjpegPass(picture));
}

void BM_SmallStripes(benchmark::State& state) {
    const platform::Raster& picture = squarePicture(static_cast<int>(state.range(0)));
    const int cores = platform::usableProcessors();
    const formats::jpeg::StripeSettings settings{cores, 16 * std::max(1, (picture.height() / 16) / (4 * cores)), nullptr};
    for (auto _ : state) formats::jpeg::encodeInStripes(picture, kQuality, settings, [](std::span<const std::uint8_t>) {});
}

// Resident memory in bytes from /proc/self/status ("VmRSS" now, "VmHWM" at its peak).
double statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024.0;
    return 0;
}

// Makes VmHWM start again from the present resident size.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

template <typename Save>
void measureSave(benchmark::State& state, Save save) {
    const platform::Raster& picture = mosaicPicture();
    const double before = statusBytes("VmRSS");
    const double pictureBytes = static_cast<double>(picture.stride()) * picture.height();
    const std::string name = (fs::temp_directory_path() / ("quorvex-save-bench-" + std::to_string(::getpid()) + ".jpg")).string();
    double peak = 0;
    for (auto _ : state) {
        if (!resetPeak()) {
            state.SkipWithError("cannot reset the peak resident size");
            break;
        }
        save(picture, name);
        peak = std::max(peak, statusBytes("VmHWM"));
    }
    fs::remove(name);
    state.counters["picture_MB"] = pictureBytes / 1e6;
    state.counters["extra_over_picture"] = (peak - before) / pictureBytes;
}

void BM_SavePicture(benchmark::State& state) {
    measureSave(state, [](const platform::Raster& picture, const std::string& name) {
        picture_io::savePicture(&picture, name, kQuality);
    });
}

// The former road, for comparison: the whole file in memory, then written.
void BM_SaveWholeFileInMemory(benchmark::State& state) {
    measureSave(state, [](const platform::Raster& picture, const std::string& name) {
        platform::writeFile(name, formats::jpeg::encodeJpeg(picture, kQuality));
    });
}

// A 40000 x 40000 picture (4.8 GB of pixels) whose rows a filler makes, cell row by cell
// row, into the encoder's workers: the resident memory the encode adds at its peak
// (peak_MB), which holds the stripes under way and not the picture.
void BM_FilledLargePicture(benchmark::State& state) {
    constexpr int kSide = 40000;
    const formats::jpeg::RowFiller noise = [](int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) {
        for (int y = 0; y < rowCount; ++y) {
            std::uint32_t value = 2463534242u ^ static_cast<std::uint32_t>(firstRow + y) * 2654435761u;
            std::uint8_t* row = out + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < kSide; ++x) {
                value ^= value << 13;
                value ^= value >> 17;
                value ^= value << 5;
                row[3 * x] = static_cast<std::uint8_t>(x / 160 + (value & 15));
                row[3 * x + 1] = static_cast<std::uint8_t>((firstRow + y) / 160 + ((value >> 4) & 15));
                row[3 * x + 2] = static_cast<std::uint8_t>(128 + ((value >> 8) & 31));
            }
        }
    };
    const double before = statusBytes("VmRSS");
    double peak = 0;
    std::size_t size = 0;
    for (auto _ : state) {
        if (!resetPeak()) {
            state.SkipWithError("cannot reset the peak resident size");
            break;
        }
        size = 0;
        formats::jpeg::encodeJpegRows(kSide, kSide, 8, kQuality, noise,
                                      [&](std::span<const std::uint8_t> bytes) { size += bytes.size(); });
        peak = std::max(peak, statusBytes("VmHWM"));
    }
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
    state.counters["peak_MB"] = (peak - before) / 1e6;
}

}  // namespace

BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeJpegIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StripesOnOneWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StripedWorkers)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StripeRows)->Arg(32)->Arg(64)->Arg(128)->Arg(208)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilledWorkers)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockCache)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 15}})
    ->ArgNames({"photo", "cache", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainLibjpegPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallOnePass)->Arg(256)->Arg(512)->Arg(724)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SmallStripes)->Arg(256)->Arg(512)->Arg(724)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FilledLargePicture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SavePicture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SaveWholeFileInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
