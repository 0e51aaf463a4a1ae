// Playing EMF+ records: the shared file drawn in them, and the
// hostile cases the play budget is there for (spiky polygons over a large target, many
// whole-target fills). The counter "cut" is 1 when the budget stopped the play.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/metafile/emf_plus_player.h"
#include "formats/metafile/metafile.h"

namespace {

using namespace formats::metafile;

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// An enhanced metafile of a bare header, then the EMF+ records, each in a
// comment of its own (type and flags in one word, then the data words).
std::vector<std::uint8_t> plusFile(const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>& records, int repeat) {
    std::vector<std::uint8_t> out;
    put32(out, 1);
    put32(out, 108);
    for (int i = 2; i < 27; ++i) put32(out, 0);
    auto add = [&](std::uint32_t typeAndFlags, const std::vector<std::uint32_t>& data) {
        put32(out, 70);
        put32(out, static_cast<std::uint32_t>(8 + 4 + 4 + 12 + 4 * data.size()));
        put32(out, static_cast<std::uint32_t>(4 + 12 + 4 * data.size()));
        put32(out, 0x2B464D45u);
        put32(out, typeAndFlags);
        put32(out, static_cast<std::uint32_t>(12 + 4 * data.size()));
        put32(out, static_cast<std::uint32_t>(4 * data.size()));
        for (std::uint32_t w : data) put32(out, w);
    };
    add(0x4001, {0xDBC01002u, 0, 96, 96});
    add(0x0002'4030, {bits(1)});
    for (int i = 0; i < repeat; ++i)
        for (const auto& [typeAndFlags, data] : records) add(typeAndFlags, data);
    put32(out, 14);
    put32(out, 20);
    for (int i = 0; i < 3; ++i) put32(out, 0);
    return out;
}

// A device of 96 pixels an inch, so a world unit is a target pixel.
PlaySetup setup96() {
    PlaySetup setup;
    setup.referencePixels = {960, 960};
    setup.referenceMillimetres = {254, 254};
    return setup;
}

void BM_PlayPlusSharedFile(benchmark::State& state) {
    const std::filesystem::path path = std::filesystem::path(QUORVEX_TESTDATA_DIR) / "emf/libuemf/test_libuemf_p_ref.emf";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("shared test files not found");
        return;
    }
    const std::vector<std::uint8_t> bytes = readFile(path);
    const Metafile metafile(bytes);
    // A quarter of its size in each direction: 3,508 x 2,480 pixels.
    const int width = metafile.info().widthPixels / 4;
    const int height = metafile.info().heightPixels / 4;
    QImage image(width, height, QImage::Format_RGB888);
    PlaySetup setup;
    setup.referencePixels = metafile.info().referencePixels;
    setup.referenceMillimetres = metafile.info().referenceMillimetres;
    setup.deviceToTarget = QTransform::fromScale(0.25, 0.25);
    PlayResult result;
    for (auto _ : state) {
        PlusRecordReader records(bytes);
        result = playPlusRecords(records, image, setup);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["pixels"] = static_cast<double>(width) * height;
    state.counters["work"] = static_cast<double>(result.workDone);
    state.counters["cut"] = result.cutShort;
}
BENCHMARK(BM_PlayPlusSharedFile)->Unit(benchmark::kMillisecond);

// range(0) records of one polygon of range(1) spikes over 2,000 rows, onto 2,000 x 2,000;
// range(2) 0 plays without a budget.
void BM_PlusSpikyPolygons(benchmark::State& state) {
    std::vector<std::uint32_t> polygon = {0xFF000000u, static_cast<std::uint32_t>(state.range(1))};
    for (int i = 0; i < state.range(1); ++i) {
        polygon.push_back(bits(static_cast<float>(i * 2000 / state.range(1))));
        polygon.push_back(bits(i % 2 == 0 ? 0.0f : 1999.0f));
    }
    const std::vector<std::uint8_t> bytes = plusFile({{0x8000'400Cu, polygon}}, static_cast<int>(state.range(0)));
    QImage image(2000, 2000, QImage::Format_RGB888);
    PlayBudget budget;
    if (state.range(2) == 0) budget = {INT64_MAX, INT64_MAX};
    PlayResult result;
    for (auto _ : state) {
        PlusRecordReader records(bytes);
        result = playPlusRecords(records, image, setup96(), budget);
    }
    state.counters["records"] = static_cast<double>(result.recordsPlayed);
    state.counters["cut"] = result.cutShort;
}
BENCHMARK(BM_PlusSpikyPolygons)
    ->Args({1, 1000, 0})
    ->Args({1, 1000, 1})
    ->Args({100000, 300, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A path of range(0) spikes set as the clip a thousand times, each combined with the last
// (exclusive or): every combination costs about the product of the two paths' sizes.
void BM_PlusSpikyClips(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::uint32_t> path = {0xDBC01002u, static_cast<std::uint32_t>(n), 0};
    for (int i = 0; i < n; ++i) {
        path.push_back(bits(static_cast<float>(i * 2000 / n)));
        path.push_back(bits(i % 2 == 0 ? 0.0f : 1999.0f));
    }
    std::vector<std::uint32_t> types((n + 3) / 4, 0x01010101u);
    types[0] = 0x01010100u;
    path.insert(path.end(), types.begin(), types.end());
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> records = {{0x0301'4008u, path}};
    for (int i = 0; i < 1000; ++i) records.push_back({0x0301'4033u, {}});
    const std::vector<std::uint8_t> bytes = plusFile(records, 1);
    QImage image(2000, 2000, QImage::Format_RGB888);
    PlayResult result;
    for (auto _ : state) {
        PlusRecordReader reader(bytes);
        result = playPlusRecords(reader, image, setup96());
    }
    state.counters["records"] = static_cast<double>(result.recordsPlayed);
    state.counters["cut"] = result.cutShort;
}
BENCHMARK(BM_PlusSpikyClips)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A million fills of the whole 2,000 x 2,000 target.
void BM_PlusManyWholeTargetFills(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes =
        plusFile({{0x8000'400Au, {0xFF0000FFu, 1, bits(0), bits(0), bits(2000), bits(2000)}}}, 1000000);
    QImage image(2000, 2000, QImage::Format_RGB888);
    PlayResult result;
    for (auto _ : state) {
        PlusRecordReader records(bytes);
        result = playPlusRecords(records, image, setup96());
    }
    state.counters["records"] = static_cast<double>(result.recordsPlayed);
    state.counters["cut"] = result.cutShort;
}
BENCHMARK(BM_PlusManyWholeTargetFills)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
