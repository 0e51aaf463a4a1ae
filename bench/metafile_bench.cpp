// Playing metafiles: a real file of every drawing record, and the hostile case the play
// budget is there for (a spiky polygon whose every edge crosses every row of a large
// target). The counter "cut" is 1 when the budget stopped the play.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/metafile/metafile.h"
#include "formats/metafile/player.h"
#include "platform/raster.h"

namespace {

using namespace formats::metafile;

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_PlaySharedFile(benchmark::State& state, const char* relative) {
    const std::filesystem::path path = std::filesystem::path(QUORVEX_TESTDATA_DIR) / relative;
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("shared test files not found");
        return;
    }
    const Metafile metafile(readFile(path));
    const int width = metafile.info().widthPixels;
    const int height = metafile.info().heightPixels;
    platform::Raster target(platform::PixelLayout::rgb24());
    target.setWidth(width);
    target.setHeight(height);
    QImage image(target.bits(), width, height, static_cast<qsizetype>(target.stride()), QImage::Format_RGB888);
    for (auto _ : state) {
        metafile.play(target, {0, 0, width, height});
        benchmark::DoNotOptimize(target.constBits());
    }
    // The work the budget counted for one play, through the player directly.
    PlaySetup setup;
    setup.handleCount = metafile.info().handleCount;
    const double scaleX = (width - 1) * 100.0 * metafile.info().referenceMillimetres.x /
                          (static_cast<double>(metafile.info().nominalWidth) * metafile.info().referencePixels.x);
    const double scaleY = (height - 1) * 100.0 * metafile.info().referenceMillimetres.y /
                          (static_cast<double>(metafile.info().nominalHeight) * metafile.info().referencePixels.y);
    setup.deviceToTarget = QTransform::fromScale(scaleX, scaleY);
    if (metafile.info().kind == MetafileKind::Placeable) {
        setup.deviceToTarget = QTransform();
        setup.viewportExtent = {width - 1, height - 1};
    }
    auto records = metafile.records();
    const PlayResult result = playRecords(*records, image, setup);
    state.counters["pixels"] = static_cast<double>(width) * height;
    state.counters["work"] = static_cast<double>(result.workDone);
    state.counters["cut"] = result.cutShort;
}
BENCHMARK_CAPTURE(BM_PlaySharedFile, fulltest_emf, "emf/wmf2svg/fulltest.emf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlaySharedFile, fulltest_wmf, "wmf/wmf2svg/fulltest.wmf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlaySharedFile, libuemf_ref_emf, "emf/libuemf/test_libuemf_ref.emf")->Unit(benchmark::kMillisecond);

// The same record count times.
class RepeatedRecords : public RecordSource {
public:
    RepeatedRecords(Record record, int count) : record_(std::move(record)), left_(count) {}
    bool next(Record& out) override {
        if (left_-- <= 0) return false;
        out = record_;
        return true;
    }

private:
    Record record_;
    int left_;
};

// A polygon whose every edge crosses every row of the target.
Record spikyPolygon(int vertices, int rows) {
    PolyArgs polygon;
    for (int i = 0; i < vertices; ++i) polygon.points.push_back({i * 2000 / vertices, i % 2 == 0 ? 0 : rows - 1});
    return {Op::Polygon, std::move(polygon)};
}

// One polygon of range(0) spikes onto a 2000 x 2000 target, without and with the budget.
void BM_SpikyPolygon(benchmark::State& state) {
    QImage image(2000, 2000, QImage::Format_RGB888);
    PlaySetup setup;
    PlayBudget budget;
    if (state.range(1) == 0) budget = {INT64_MAX, INT64_MAX};
    bool cut = false;
    for (auto _ : state) {
        RepeatedRecords records(spikyPolygon(static_cast<int>(state.range(0)), 2000), 1);
        cut = playRecords(records, image, setup, budget).cutShort;
    }
    state.counters["cut"] = cut;
}
BENCHMARK(BM_SpikyPolygon)
    ->Args({300, 0})
    ->Args({1000, 0})
    ->Args({300, 1})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({40000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Plays count copies of a record onto a 2000 x 2000 target each iteration; the records
// the last play got through.
std::int64_t playRepeated(benchmark::State& state, const Record& record, int count) {
    QImage image(2000, 2000, QImage::Format_RGB888);
    PlaySetup setup;
    std::int64_t played = 0;
    for (auto _ : state) {
        RepeatedRecords records(record, count);
        played = playRecords(records, image, setup).recordsPlayed;
    }
    return played;
}

// Many spiky polygons, as a hostile file would hold them: the budget ends the play.
void BM_ManySpikyPolygons(benchmark::State& state) {
    state.counters["records"] = static_cast<double>(playRepeated(state, spikyPolygon(300, 2000), 1000000));
}
BENCHMARK(BM_ManySpikyPolygons)->Unit(benchmark::kMillisecond)->Iterations(1);

// Records that each cost little alone: whole-target rectangles, and glyphs.
void BM_ManyWholeTargetRectangles(benchmark::State& state) {
    const Record rectangle{Op::Rectangle, BoxArgs{{0, 0, 2000, 2000}}};
    state.counters["records"] = static_cast<double>(playRepeated(state, rectangle, 1000000));
}
BENCHMARK(BM_ManyWholeTargetRectangles)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ManyGlyphs(benchmark::State& state) {
    TextArgs glyphs;
    glyphs.reference = {10, 100};
    glyphs.text = std::u16string(100, u'W');
    glyphs.dx = std::vector<std::int32_t>(100, 12);
    const Record text{Op::ExtTextOut, std::move(glyphs)};
    state.counters["glyphs"] = static_cast<double>(playRepeated(state, text, 1000000)) * 100;
}
BENCHMARK(BM_ManyGlyphs)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
