#include "mosaic/striped_drawing.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/worker_pool.h"

namespace mosaic::detail {
namespace {

// Below this a result is drawn on the calling thread alone: starting workers would cost
// more than they save. Above it, a thread for each this much, up to the pool's workers.
constexpr std::size_t kBytesPerThread = std::size_t{2} << 20;
// About this much of the result per stripe: small enough that the threads finish
// together, large enough that taking the next one costs nothing.
constexpr std::size_t kStripeBytes = std::size_t{1} << 20;

}  // namespace

StripedDrawing::StripedDrawing(int sourceWidth, const Grid& grid, std::size_t resultBytes) {
    const std::size_t cellRowBytes = std::max<std::size_t>(1, resultBytes / static_cast<std::size_t>(std::max(1, grid.rows)));
    cellsPerStripe_ =
        static_cast<int>(std::clamp<std::size_t>(kStripeBytes / cellRowBytes, 1, static_cast<std::size_t>(grid.rows)));
    const int stripes = (grid.rows + cellsPerStripe_ - 1) / cellsPerStripe_;
    const std::size_t byBytes = resultBytes / kBytesPerThread;
    const int most = platform::sharedWorkerPool().most();
    const int threads = static_cast<int>(std::clamp<std::size_t>(
        std::min<std::size_t>(byBytes, static_cast<std::size_t>(stripes)), 1, static_cast<std::size_t>(most)));
    scratch_.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) scratch_.emplace_back(sourceWidth, grid);
}

void StripedDrawing::draw(const CellRowsSource& from, const RowTarget& target) {
    const int rows = from.grid.rows;
    if (threads() == 1) return drawCellRows(from, target, 0, rows, scratch_.front());

    from.scaled.makeAll();  // from here on the tiles are only read
    std::atomic<int> nextStripe{0};
    const auto drawStripes = [&](RowScratch& scratch) noexcept {
        for (;;) {
            const int first = nextStripe.fetch_add(cellsPerStripe_, std::memory_order_relaxed);
            if (first >= rows) return;
            drawCellRows(from, target, first, std::min(rows, first + cellsPerStripe_), scratch);
        }
    };

    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    platform::WorkerPool& pool = platform::sharedWorkerPool();
    {
        const platform::WorkerPool::Lease lease(pool);
        for (std::size_t t = 1; t < scratch_.size(); ++t) {
            RowScratch& scratch = scratch_[t];
            bool taken = false;
            {
                const std::lock_guard lock(mutex);
                ++running;
            }
            try {
                taken = pool.submit([&, &scratch = scratch]() noexcept {
                    drawStripes(scratch);
                    const std::lock_guard lock(mutex);
                    if (--running == 0) finished.notify_one();
                });
            } catch (const std::bad_alloc&) {
                taken = false;  // the threads there are, or this one, draw its stripes
            }
            if (!taken) {
                const std::lock_guard lock(mutex);
                --running;
                break;
            }
        }
        drawStripes(scratch_.front());
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return running == 0; });
    }
}

}  // namespace mosaic::detail
