// The batch tool end to end (open and decode, convert, encode, write) against the sum
// of its parts, and many files at once against one job.
//   batch_bench --benchmark_filter='Part|EndToEnd' --benchmark_repetitions=3
//   batch_bench --benchmark_filter=ManyFiles
// Part and EndToEnd share one 2-megapixel JPEG at symbol size 8, final size 4 (a
// 32-megapixel result); ManyFiles converts 64 such files at symbol size 8, final size 1.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch_runner.h"
#include "cli/output_format.h"
#include "cli/terminal_progress.h"
#include "mosaic/conversion.h"
#include "mosaic/copy_graphic_to_bitmap.h"
#include "formats/jpeg/jpeg_encoder.h"
#include "picture_io/open_picture.h"
#include "picture_io/picture.h"
#include "platform/file_replace.h"
#include "tiles/tile_table_builder.h"

namespace {

namespace fs = std::filesystem;

// 1632 x 1224 is 1,997,568 pixels, and both sides are multiples of the symbol size 8 (204 x 153
// squares of 8), so no partial square is left at an edge.
constexpr int kWidth = 1632;
constexpr int kHeight = 1224;

// Swallows progress, so the convert benchmark times the conversion with no reporting mixed in.
class NullSink : public mosaic::ProgressSink {
public:
    void setPosition(int) noexcept override {}
};

// A photo-like picture: smooth gradients with some texture, so JPEG has real work.
platform::Raster photoLike(int width, int height, int variant) {
    platform::Raster raster(platform::PixelLayout::rgb24());
    if (raster.tryReset(width, height, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
    // The state of a xorshift generator must not be zero, or it stays zero. Variants 0 to 63 added
    // to this seed neither wrap nor reach zero, and give each file its own noise.
    std::uint32_t noise = 2463534242u + static_cast<std::uint32_t>(variant);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double wave = std::sin((x + variant * 37) * 0.01) * std::cos(y * 0.013);
            // wave lies within -1 to 1, so the sum stays between 27 and 242 and the cast to a byte
            // cannot overflow.
            row[3 * x] = static_cast<std::uint8_t>(127 + 100 * wave + (noise & 15));
            // The gradient reaches 254 at the right edge and the noise adds up to 7, so the mask
            // wraps the largest sums: 254 + 7 = 261 becomes 5.
            row[3 * x + 1] = static_cast<std::uint8_t>((x * 255 / width + (noise >> 8 & 7)) & 0xFF);
            // The exclusive or touches only the two lowest bits, so the value stays within a byte.
            row[3 * x + 2] = static_cast<std::uint8_t>((y * 255 / height) ^ (noise >> 16 & 3));
        }
    }
    return raster;
}

// What the benchmarks share: a scratch directory, the tile table and 64 JPEG files. The
// single-file benchmarks read inputs[0]; ManyFiles takes them all.
struct Fixture {
    fs::path dir;
    tiles::TileTable tileTable;
    std::vector<std::string> inputs;

    Fixture() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/quorvex-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
        dir = pattern;
        tiles::buildTileTable(tileTable, (fs::path(QUORVEX_SOURCE_DIR) / "assets").string());
        for (int i = 0; i < 64; ++i) {
            const std::string name = (dir / ("in" + std::to_string(i) + ".jpg")).string();
            platform::writeFile(name, formats::jpeg::encodeJpeg(photoLike(kWidth, kHeight, i), 90));
            inputs.push_back(name);
        }
    }
    // Outputs are written below dir as well, so this removes them along with the inputs.
    ~Fixture() { fs::remove_all(dir); }
};

// Built on the first call and kept until the program exits. Benchmarks call it ahead of their
// timed loop, so encoding 64 pictures is not in any measured time.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The parts add up to the whole only if they do the same work: the quality here must match the 80
// written out in BM_PartEncode and BM_PartWrite.
cli::RunSettings endToEndSettings() {
    cli::RunSettings settings;
    settings.mosaic = mosaic::MosaicSettings{8, 1, 4};
    settings.quality = 80;
    settings.seed = 1;
    return settings;
}

void BM_PartOpenAndDecode(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // A new picture and raster each pass, so every pass opens and copies from the start.
        picture_io::TPicture picture;
        picture_io::openPicture(picture, f.inputs[0]);
        platform::Raster work;
        mosaic::CopyGraphicToBitmap(work, *picture.graphic());
        benchmark::DoNotOptimize(work.constBits());
    }
}

void BM_PartConvert(benchmark::State& state) {
    Fixture& f = fixture();
    picture_io::TPicture picture;
    picture_io::openPicture(picture, f.inputs[0]);
    platform::Raster decoded;
    mosaic::CopyGraphicToBitmap(decoded, *picture.graphic());
    platform::RasterGraphic source(decoded);
    NullSink sink;
    for (auto _ : state) {
        // Both rasters are made anew inside the loop, so their allocation counts as part of
        // converting.
        platform::Raster work;
        platform::Raster result;
        result.setPixelFormat24();
        platform::Random random;
        benchmark::DoNotOptimize(
            mosaic::convertToMosaic(endToEndSettings().mosaic, &source, work, result, f.tileTable, random, sink).constBits());
    }
}

// One conversion that gives the encode and write benchmarks their input; they call it before their
// loops, so it is not timed.
platform::Raster convertedResult() {
    Fixture& f = fixture();
    picture_io::TPicture picture;
    picture_io::openPicture(picture, f.inputs[0]);
    platform::Raster work;
    platform::Raster result;
    result.setPixelFormat24();
    platform::Random random;
    NullSink sink;
    return mosaic::convertToMosaic(endToEndSettings().mosaic, picture.graphic(), work, result, f.tileTable, random, sink);
}

void BM_PartEncode(benchmark::State& state) {
    const platform::Raster result = convertedResult();
    for (auto _ : state) benchmark::DoNotOptimize(formats::jpeg::encodeJpeg(result, 80).data());
}

// The bytes are encoded beforehand. From the second pass on, the target name already exists, so
// most passes measure replacing a file.
void BM_PartWrite(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = formats::jpeg::encodeJpeg(convertedResult(), 80);
    const std::string name = (fixture().dir / "written.jpg").string();
    for (auto _ : state) platform::writeFile(name, bytes);
}

void BM_EndToEnd(benchmark::State& state) {
    Fixture& f = fixture();
    const cli::BatchJob job{f.inputs[0], (f.dir / "out.jpg").string(), cli::defaultOutputFormat()};
    cli::TerminalProgress progress(false, 1);
    for (auto _ : state) cli::convertOne(job, endToEndSettings(), f.tileTable, progress);
}

void BM_ManyFiles(benchmark::State& state) {
    Fixture& f = fixture();
    // The function runs again for each job count; create_directories accepts a directory that is
    // already there.
    fs::create_directories(f.dir / "out");
    std::vector<cli::BatchJob> jobs;
    for (std::size_t i = 0; i < f.inputs.size(); ++i)
        jobs.push_back({f.inputs[i], (f.dir / "out" / ("o" + std::to_string(i) + ".jpg")).string(), cli::defaultOutputFormat()});
    // The mosaic settings and quality keep their defaults here, unlike in endToEndSettings.
    cli::RunSettings settings;
    settings.seed = 1;
    settings.jobs = static_cast<int>(state.range(0));
    cli::TerminalProgress progress(false, static_cast<int>(jobs.size()));
    for (auto _ : state) {
        if (cli::runJobs(jobs, settings, f.tileTable, progress) != 0) state.SkipWithError("a job failed");
    }
    // The rate multiplies by the passes and divides by the elapsed time: 64 files in each of 2
    // passes over 4 seconds gives 32.
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(jobs.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void jobCounts(benchmark::internal::Benchmark* b) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (const int jobs : {1, 2, 4}) b->Arg(jobs);
    // Added only above 4, so no count is run twice: 16 cores give 1, 2, 4 and 16, while 4 cores
    // give 1, 2 and 4.
    if (cores > 4) b->Arg(cores);
}

}  // namespace

BENCHMARK(BM_PartOpenAndDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PartConvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PartEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PartWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is what counts here, since CPU time of the benchmark's own thread would miss
// work done on others. The passes are fixed at two because each converts all 64 files.
BENCHMARK(BM_ManyFiles)->Apply(jobCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
