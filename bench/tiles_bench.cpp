// The tile table: its memory for the shipped sheets and for 1000 x 1000 sheets, and the
// time of building it next to the time of reading and decoding the four sheets once.
//
//   tiles_bench [--benchmark_repetitions=N ...]
//
// Prints the table's bytes first, then the timings, then the ratio of build to read.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "formats/bmp/bmp_reader.h"
#include "formats/bmp/bmp_writer.h"
#include "platform/file_replace.h"
#include "platform/raster.h"
#include "tiles/tile_table.h"
#include "tiles/tile_table_builder.h"

namespace {

namespace fs = std::filesystem;

// The folder comes from a macro fixed at compile time, so the source tree must still be there when
// the benchmark runs.
std::string shippedSheets() { return (fs::path(QUORVEX_SOURCE_DIR) / "assets").string(); }

struct TableBytes {
    std::size_t sheets = 0;   // each shared sheet once
    std::size_t glyphs = 0;   // each shared set of glyph positions once
    std::size_t squares = 0;  // squares that tiles own (none, unless written)
    std::size_t objects = 0;  // the tile objects themselves
    std::size_t total() const { return sheets + glyphs + squares + objects; }
};

// Walks the table's entries and adds up what they reach. Sheets and glyph positions are told apart
// by address, so one shared by many tiles is counted at its first tile only, while a tile's object
// and own squares are added per tile. Empty entries are skipped, and the TileTable object itself
// is not in the sum.
TableBytes measure(const tiles::TileTable& table) {
    TableBytes bytes;
    std::set<const platform::Raster*> sheets;
    std::set<const tiles::SquareMask*> glyphs;
    for (int index = 0; index < tiles::kEntries; ++index) {
        const tiles::Tile* tile = table.entry(index);
        if (tile == nullptr) continue;
        bytes.objects += sizeof(tiles::Tile);
        bytes.squares += tile->ownBytes();
        if (tile->sheet() != nullptr && sheets.insert(tile->sheet()).second) bytes.sheets += tile->sheet()->pixelBytes();
        if (tile->glyph() != nullptr && glyphs.insert(tile->glyph()).second) bytes.glyphs += sizeof(tiles::SquareMask);
    }
    return bytes;
}

// The total is spread evenly over kTileSets. With a sheet of 3000000 pixel bytes, a share of
// 3030000 per set prints as 1.010, that is 30000 bytes beyond the sheet's own pixels.
void printBytes(const char* what, const TableBytes& bytes, std::size_t sheetPixelBytesPerSet) {
    const double perSet = static_cast<double>(bytes.total()) / tiles::kTileSets;
    std::printf(
        "%s: sheets %zu + glyph positions %zu + own squares %zu + tile objects %zu = %zu bytes;"
        " per set %.0f bytes = %.3f x the sheet's %zu pixel bytes\n",
        what, bytes.sheets, bytes.glyphs, bytes.squares, bytes.objects, bytes.total(), perSet,
        perSet / static_cast<double>(sheetPixelBytesPerSet), sheetPixelBytesPerSet);
}

// Four 1000 x 1000 24-bit sheets with a glyph in the corner, in a folder of their own.
class LargeSheets {
public:
    LargeSheets() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/quorvex-tiles-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
        folder_ = pattern;
        platform::Raster sheet(platform::PixelLayout::rgb24());
        if (sheet.tryReset(1000, 1000, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
        for (int i = 0; i < 17; ++i) sheet.setPixel(i, i, platform::kWhite);
        const auto bytes = formats::bmp::encodeBmp24(sheet);
        // The sheet is encoded once and the same bytes go under each name, so the files differ in
        // name only.
        for (auto name : tiles::kSheetNames) platform::writeFile((folder_ / std::string(name)).string(), bytes);
    }
    ~LargeSheets() {
        // The error_code overload reports a failure instead of throwing, which inside a destructor
        // would end the process.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string folder() const { return folder_.string(); }

private:
    fs::path folder_;
};

void readFourSheets(benchmark::State& state, const std::string& folder) {
    for (auto _ : state) {
        for (int set = 0; set < tiles::kTileSets; ++set) {
            // The raster lives for one pass of the inner loop, so its release is part of the timed
            // work.
            platform::Raster sheet = formats::bmp::readBmpFile(tiles::sheetPath(folder, set));
            benchmark::DoNotOptimize(sheet.constBits());
        }
    }
}

void buildTable(benchmark::State& state, const std::string& folder) {
    for (auto _ : state) {
        // On the heap so that reset() can free the table while the clock is paused; a local object
        // would be destroyed at the end of the iteration, after ResumeTiming.
        auto table = std::make_unique<tiles::TileTable>();
        tiles::buildTileTable(*table, folder);
        benchmark::DoNotOptimize(table->entry(1023));
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
}

void BM_ReadAndDecodeShippedSheets(benchmark::State& state) { readFourSheets(state, shippedSheets()); }
void BM_BuildTableFromShippedSheets(benchmark::State& state) { buildTable(state, shippedSheets()); }
BENCHMARK(BM_ReadAndDecodeShippedSheets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildTableFromShippedSheets)->Unit(benchmark::kMicrosecond);

// Makes the files at the first call and keeps them until normal exit, when the static's destructor
// removes the folder. The byte report in main is that first call, so no benchmark pays for writing
// them.
const LargeSheets& largeSheets() {
    static const LargeSheets sheets;
    return sheets;
}
void BM_ReadAndDecodeLargeSheets(benchmark::State& state) { readFourSheets(state, largeSheets().folder()); }
void BM_BuildTableFromLargeSheets(benchmark::State& state) { buildTable(state, largeSheets().folder()); }
BENCHMARK(BM_ReadAndDecodeLargeSheets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildTableFromLargeSheets)->Unit(benchmark::kMicrosecond);

// Keeps the mean (or the only) real time of each benchmark to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // With repetitions a name arrives several times, as single runs and as aggregates. The mean
    // replaces what the single runs left, other aggregates such as the median are passed over, and
    // fromMean_ stops a later single run from overwriting a mean. Without a mean the last run
    // stays.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "mean") continue;
                fromMean_.insert(name);
            } else if (fromMean_.count(name) != 0) {
                continue;
            }
            // The time is per iteration in the benchmark's own unit; all four are registered in
            // microseconds, which the "us" in ratio() relies on.
            means_[name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("shipped sheets", "BM_BuildTableFromShippedSheets", "BM_ReadAndDecodeShippedSheets");
        ratio("1000 x 1000 sheets", "BM_BuildTableFromLargeSheets", "BM_ReadAndDecodeLargeSheets");
    }

private:
    void ratio(const char* what, const std::string& build, const std::string& read) {
        // A --benchmark_filter may leave out either of the two, and then no ratio is printed.
        if (means_.count(build) == 0 || means_.count(read) == 0) return;
        std::printf("\nbuild / read-and-decode-once, %s: %.2f (%.1f us / %.1f us)\n", what, means_[build] / means_[read],
                    means_[build], means_[read]);
    }
    std::map<std::string, double> means_;
    std::set<std::string> fromMean_;
};

}  // namespace

int main(int argc, char** argv) {
    {
        // The block frees this table before the next one is built and before the timings start.
        tiles::TileTable table;
        tiles::buildTileTable(table, shippedSheets());
        const platform::Raster first = formats::bmp::readBmpFile(tiles::sheetPath(shippedSheets(), 0));
        printBytes("table of the shipped sheets", measure(table), first.pixelBytes());
    }
    {
        tiles::TileTable table;
        tiles::buildTileTable(table, largeSheets().folder());
        printBytes("table of 1000 x 1000 sheets", measure(table), std::size_t{1000} * 1000 * 3);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
