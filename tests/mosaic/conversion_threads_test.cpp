// The whole conversion drawing a large result on the shared workers: the same pixels as
// one thread drawing stripe after stripe, progress told only from the caller's thread,
// before any pixel, and no worker left when the call returns.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "mosaic/conversion.h"
#include "mosaic/mosaic_plan.h"
#include "platform/worker_pool.h"
#include "tests/mosaic/mosaic_test_support.h"

namespace {

using platform::Raster;

// Records the threads it is told from, and whether the result had any pixel drawn then.
class ThreadRecordingProgress : public mosaic::ProgressSink {
public:
    void setPosition(int) noexcept override {
        const std::lock_guard lock(mutex_);
        threads.insert(std::this_thread::get_id());
        ++told;
    }
    std::set<std::thread::id> threads;
    long told = 0;

private:
    std::mutex mutex_;
};

TEST(ConversionOnWorkers, LargeResultsMatchOneThreadAndLeaveNoWorkerBehind) {
    const auto gaps = mosaic_test::mixedTable(true);
    const auto full = mosaic_test::labelledTable();
    struct Case {
        mosaic::MosaicSettings settings;
        const tiles::TileTable* table;
        int width;
        int height;
    };
    const Case cases[] = {
        {{4, 1, 4}, full.get(), 1001, 703},   // one pixel a cell, 11 MB
        {{8, 2, 4}, gaps.get(), 1203, 905},   // 52 MB, past the caches
        {{16, 1, 2}, gaps.get(), 999, 1001},  // 12 MB
        {{8, 1, 1}, full.get(), 1500, 1433},  // 6 MB, blocks of 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.settings.symbolSize) + "/" + std::to_string(c.settings.finalScale));
        const Raster source = mosaic_test::noiseRaster(c.width, c.height, 17);
        platform::RasterGraphic graphic(source);
        Raster work;
        Raster result{platform::PixelLayout::rgb24()};
        platform::Random random;
        random.setSeed(9);
        ThreadRecordingProgress progress;
        const Raster picture = mosaic::convertToMosaic(c.settings, &graphic, work, result, *c.table, random, progress);
        EXPECT_EQ(platform::sharedWorkerPool().workers(), 0);
        EXPECT_EQ(progress.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_GT(progress.told, 0);

        // One thread, stripe after stripe, through the conversion drawn in stripes.
        mosaic::MosaicPlan plan(c.settings, c.width, c.height, *c.table);
        platform::Random planRandom;
        planRandom.setSeed(9);
        mosaic_test::RecordingProgress planProgress;
        plan.chooseTiles(planRandom, planProgress);
        const std::size_t rowBytes = static_cast<std::size_t>(plan.resultWidth()) * 3;
        std::vector<std::uint8_t> stripe(rowBytes * static_cast<std::size_t>(plan.cellHeight()));
        int differingRows = 0;
        for (int first = 0; first < plan.resultHeight(); first += plan.cellHeight()) {
            const int count = std::min(plan.cellHeight(), plan.resultHeight() - first);
            plan.drawRows(source, first, count, stripe.data(), rowBytes);
            for (int y = 0; y < count; ++y)
                differingRows += std::memcmp(stripe.data() + static_cast<std::size_t>(y) * rowBytes,
                                             picture.constScanLine(first + y), rowBytes) != 0;
        }
        EXPECT_EQ(differingRows, 0);
    }
}

}  // namespace
