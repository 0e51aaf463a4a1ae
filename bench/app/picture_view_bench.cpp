// What showing a picture costs the window: rebuilding a view's cached image when its
// picture changes (only the shown pixels are sampled), and a repaint from that cache,
// (a full paint of the view into a pixmap), for a 1-megapixel and a 200-megapixel result in the 593 x 401 result view.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "app/picture_render.h"
#include "app/picture_view.h"
#include "picture_io/t_bitmap.h"
#include "platform/raster.h"

namespace {

std::unique_ptr<picture_io::TBitmap> resultOf(int width, int height) {
    platform::Raster raster(platform::PixelLayout::rgb24());
    raster.setWidth(width);
    raster.setHeight(height);
    return std::make_unique<picture_io::TBitmap>(std::move(raster));
}

// Megapixels as the argument: 1 is 1000 x 1000, 200 is 20000 x 10000.
std::pair<int, int> sidesOf(std::int64_t megapixels) { return megapixels == 1 ? std::pair{1000, 1000} : std::pair{20000, 10000}; }

void BM_RebuildViewImage(benchmark::State& state) {
    const auto [width, height] = sidesOf(state.range(0));
    auto picture = resultOf(width, height);
    for (auto _ : state) benchmark::DoNotOptimize(app::renderForBox(*picture, QSize(593, 401), Qt::gray));
}
BENCHMARK(BM_RebuildViewImage)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_RepaintView(benchmark::State& state) {
    const auto [width, height] = sidesOf(state.range(0));
    app::TImage view;
    view.resize(593, 401);
    view.setGraphic(resultOf(width, height));
    benchmark::DoNotOptimize(view.grab());  // the first paint builds the cache
    for (auto _ : state) benchmark::DoNotOptimize(view.grab());
}
BENCHMARK(BM_RepaintView)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
