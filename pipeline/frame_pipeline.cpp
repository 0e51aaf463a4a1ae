/*
 * Moves frames through three stages joined by bounded queues: one thread decodes, the calling
 * thread draws each frame into a reusable raster, and another thread writes the result and hands
 * the raster back through a third queue. Closing a queue passes the normal end downstream, while a
 * failure cancels all three so that no stage stays blocked. Inside the middle stage, drawFrame
 * cuts a frame into stripes that the caller and the pool's workers claim from a shared counter.
 * The first recorded exception is rethrown once both threads are joined.
 */
#include "pipeline/frame_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "pipeline/bounded_queue.h"
#include "platform/error.h"
#include "platform/worker_pool.h"

namespace pipeline {
namespace {

// The first failure of any stage; recording it cancels every queue, so the other stages
// stop waiting.
class FirstFailure {
public:
    template <typename... Queues>
    void record(std::exception_ptr failure, Queues&... queues) {
        {
            const std::lock_guard lock(mutex_);
            // Stages can fail at the same moment on different threads, so the check and the
            // assignment share the lock and later failures are dropped.
            if (!failure_) failure_ = std::move(failure);
        }
        (queues.cancel(), ...);
    }
    void rethrowIfAny() {
        const std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr failure_;
};

// Joins a stage's thread on every way out, so no stage outlives the call.
class JoinedThread {
public:
    template <typename Body>
    explicit JoinedThread(Body body) : thread_(std::move(body)) {}
    ~JoinedThread() { join(); }
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;
    void join() {
        // Destroying a joinable std::thread ends the program; the test also lets the destructor
        // follow an explicit join().
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// Keeps a raster that already fits, so one returned by the encoder is drawn over without a new
// allocation; its old pixels remain until drawRows replaces them.
void prepareResult(const FrameConversion& conversion, platform::Raster& result) {
    const int width = conversion.resultWidth();
    const int height = conversion.resultHeight();
    if (result.width() == width && result.height() == height && result.format() == platform::PixelFormat::Rgb24) return;
    const int error = result.tryReset(width, height, platform::PixelLayout::rgb24());
    if (error != 0) platform::throwRasterAllocationFailure(error);
}

}  // namespace

void drawFrame(const FrameConversion& conversion, const platform::Raster& source, platform::Raster& result) {
    prepareResult(conversion, result);
    if (result.empty()) return;
    std::uint8_t* const base = result.bits();
    const std::size_t stride = result.stride();
    const int height = result.height();
    const int cell = std::max(1, conversion.cellHeight());
    const int cellRows = (height + cell - 1) / cell;

    platform::WorkerPool& pool = platform::sharedWorkerPool();
    // About two stripes a worker, so a slow one does not hold the frame back, but none under
    // 256 KiB: waking a worker costs more than drawing a few rows.
    const std::size_t cellRowBytes = stride * static_cast<std::size_t>(cell);
    // With a stride of 5760 and cells of 16 rows, a cell row takes 92160 bytes, so 262144 / 92160
    // + 1 = 3 cell rows at least; a smaller frame is capped at its own cell rows.
    const int leastCells = static_cast<int>(std::min<std::size_t>(cellRows, (std::size_t{256} << 10) / cellRowBytes + 1));
    // Continuing with height 1080 and a pool of 8: 68 cell rows / 16 = 4, which beats 3, so
    // stripes have 64 rows and there are 17, the last with 56.
    const int stripeCells = std::max({1, leastCells, cellRows / (2 * std::max(1, pool.most()))});
    const int stripeRows = stripeCells * cell;
    const int stripes = (height + stripeRows - 1) / stripeRows;

    std::atomic<int> nextStripe{0};
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    std::exception_ptr failure;
    auto drawStripes = [&] {
        try {
            // fetch_add gives each stripe to exactly one thread, so the threads write separate
            // rows and the pixels need no lock.
            for (int stripe = nextStripe.fetch_add(1); stripe < stripes; stripe = nextStripe.fetch_add(1)) {
                const int first = stripe * stripeRows;
                const int rows = std::min(stripeRows, height - first);
                conversion.drawRows(source, first, rows, base + static_cast<std::size_t>(first) * stride, stride);
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            // Pushes the counter past the last stripe, so nothing more is claimed; stripes already
            // under way still run to their end.
            nextStripe.store(stripes);
        }
    };
    {
        platform::WorkerPool::Lease lease(pool);
        const int helpers = std::min(stripes - 1, pool.most());
        for (int i = 0; i < helpers; ++i) {
            {
                const std::lock_guard lock(mutex);
                // Counted in before the hand-over, because the task may finish before submit
                // returns; a refused task is counted out again below.
                ++running;
            }
            const bool taken = pool.submit([&] {
                drawStripes();
                const std::lock_guard lock(mutex);
                if (--running == 0) finished.notify_all();
            });
            if (!taken) {
                const std::lock_guard lock(mutex);
                --running;
                break;
            }
        }
        drawStripes();
        std::unique_lock lock(mutex);
        // The helpers use this call's locals by reference, so it waits for them even after a
        // stripe has failed.
        finished.wait(lock, [&] { return running == 0; });
    }
    if (failure) std::rethrow_exception(failure);
}

std::int64_t runFramePipeline(formats::FrameSource& source, FrameConversion& conversion, formats::FrameSink& sink,
                              const PipelineSettings& settings) {
    const std::size_t queued = static_cast<std::size_t>(std::max(1, settings.queuedFrames));
    BoundedQueue<formats::MotionFrame> decoded(queued);
    BoundedQueue<formats::MotionFrame> converted(queued);
    // Result rasters the encoder is done with, for the next frames to be drawn into.
    BoundedQueue<platform::Raster> spare(queued + 2);
    // As many rasters as spare can hold, so the encoder never waits to give one back. With
    // queuedFrames at 2 that makes 4: two queued, one being drawn, one being written.
    const std::size_t mostResults = queued + 2;
    FirstFailure failure;
    std::int64_t frames = 0;
    // The shared workers stay for the whole file: a pool whose last lease goes ends its
    // threads, which would start them anew for every frame.
    platform::WorkerPool::Lease workers(platform::sharedWorkerPool());

    {
        JoinedThread decoder([&] {
            try {
                formats::MotionFrame frame;
                while (source.next(frame)) {
                    // A refused push means another stage has failed and recorded why, so the
                    // decoder just leaves.
                    if (!decoded.push(std::move(frame))) return;
                    frame = formats::MotionFrame();
                }
                decoded.close();
            } catch (...) {
                failure.record(std::current_exception(), decoded, converted, spare);
            }
        });
        // An optional, so that a failure to start this thread can be caught while the decoder is
        // already running.
        std::optional<JoinedThread> encoder;
        try {
            encoder.emplace([&] {
                try {
                    while (std::optional<formats::MotionFrame> frame = converted.pop()) {
                        sink.write(*frame);
                        if (settings.frameWritten) settings.frameWritten();
                        spare.push(std::move(frame->picture));
                    }
                } catch (...) {
                    failure.record(std::current_exception(), decoded, converted, spare);
                }
            });
        } catch (...) {
            // No encoder: the decoder must not wait for room that never comes.
            decoded.cancel();
            throw;
        }

        try {
            std::size_t results = 0;
            while (std::optional<formats::MotionFrame> frame = decoded.pop()) {
                std::optional<platform::Raster> result = spare.tryPop();
                // Allocates only when no raster is free and the limit is not reached; after that
                // the loop waits for the encoder to return one.
                if (!result && results < mostResults) {
                    result.emplace(platform::PixelLayout::rgb24());
                    ++results;
                }
                if (!result) result = spare.pop();
                if (!result) break;  // another stage failed
                // Must come before drawFrame, whose stripes read the conversion from several
                // threads at once.
                conversion.startFrame();
                drawFrame(conversion, frame->picture, *result);
                formats::MotionFrame out;
                out.picture = std::move(*result);
                out.time = frame->time;
                out.duration = frame->duration;
                frame.reset();  // the source frame goes before the converted one waits
                if (!converted.push(std::move(out))) break;
                ++frames;
            }
            // Lets the encoder drain the remaining frames and stop; after a cancel it has no
            // further effect.
            converted.close();
        } catch (...) {
            failure.record(std::current_exception(), decoded, converted, spare);
        }
        // Both threads must have ended before the failure is examined and the sink finished, since
        // the encoder may still be writing until then.
        decoder.join();
        encoder->join();
    }
    failure.rethrowIfAny();
    if (frames == 0) throw platform::Error("The file holds no frames");
    sink.finish();
    return frames;
}

}  // namespace pipeline
