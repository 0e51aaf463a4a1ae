#include "formats/jpeg/bands/parallel_walk.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/jpeg/bands/chunk_stitching.h"
#include "formats/jpeg/bands/chunk_walk.h"
#include "formats/jpeg/bands/sequential_walk.h"

namespace formats::jpeg::bands {
namespace {

// Runs the chunks' walks, then each continuation once the next chunk's walk is there. A
// continuation waits only for the walk after it, which never waits, so no wait can close a
// circle, whichever thread runs which chunk.
class ChunkRunner {
public:
    ChunkRunner(std::span<const std::uint8_t> file, const ScanPlan& plan, int chunks)
        : file_(file), plan_(plan), walked_(std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(chunks))) {
        const std::size_t count = static_cast<std::size_t>(chunks);
        const std::size_t length = file.size() - plan.dataStart;
        found_.bounds.resize(count + 1);
        for (std::size_t k = 0; k <= count; ++k)
            found_.bounds[k] = plan.dataStart + length / count * k + length % count * k / count;
        found_.walks.resize(count);
        found_.continuations.resize(count);
        // No walk needs more MCU starts than the scan has (and one past its end).
        cap_ = static_cast<std::size_t>(plan.mcuCount) + 1;
    }

    std::size_t chunks() const { return found_.walks.size(); }
    std::size_t cap() const { return cap_; }
    ChunkWalks& found() { return found_; }

    void walk(std::size_t k) noexcept {
        try {
            found_.walks[k] = walkChunk(file_, plan_, found_.bounds[k], found_.bounds[k + 1], cap_, k != 0);
        } catch (...) {
            fail(std::current_exception());
        }
        walked_[k].store(true, std::memory_order_release);
        walked_[k].notify_all();
    }

    void goOn(std::size_t k) noexcept {
        if (k + 1 >= chunks()) return;
        walked_[k + 1].wait(false, std::memory_order_acquire);
        try {
            const ChunkWalk& own = found_.walks[k];
            if (own.segments.empty() || own.segments.back().stop != WalkStop::Paused) return;
            const std::size_t limit = k + 2 < found_.bounds.size() ? found_.bounds[k + 2] : found_.bounds.back();
            found_.continuations[k] = continueWalk(plan_, own.resume, &found_.walks[k + 1], limit, cap_);
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void rethrowFailure() {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    void fail(std::exception_ptr failure) {
        std::lock_guard lock(failureMutex_);
        if (!failure_) failure_ = failure;
    }

    std::span<const std::uint8_t> file_;
    const ScanPlan& plan_;
    ChunkWalks found_;
    std::size_t cap_ = 0;
    std::unique_ptr<std::atomic<bool>[]> walked_;
    std::mutex failureMutex_;
    std::exception_ptr failure_;
};

}  // namespace

std::optional<EntropyLayout> walkInChunks(std::span<const std::uint8_t> file, const ScanPlan& plan, int chunks) {
    if (chunks <= 1) return walkSequentially(file, plan);
    ChunkRunner runner(file, plan, chunks);
    std::vector<std::thread> threads;
    threads.reserve(runner.chunks() - 1);
    std::size_t started = 1;
    try {
        for (; started < runner.chunks(); ++started)
            threads.emplace_back([&runner, started] {
                runner.walk(started);
                runner.goOn(started);
            });
    } catch (const std::system_error&) {
        // A thread the system would not start: its chunks are walked here, just later.
    }
    runner.walk(0);
    for (std::size_t k = started; k < runner.chunks(); ++k) runner.walk(k);
    runner.goOn(0);
    for (std::size_t k = started; k < runner.chunks(); ++k) runner.goOn(k);
    for (std::thread& thread : threads) thread.join();
    runner.rethrowFailure();
    return stitchChunks(file, plan, runner.found(), runner.cap());
}

std::optional<EntropyLayout> scanEntropyInChunks(std::span<const std::uint8_t> file, const ScanHeader& header, int chunks) {
    ScanPlan plan;
    if (!makeScanPlan(header, plan) || plan.dataStart > file.size()) return std::nullopt;
    return walkInChunks(file, plan, chunks);
}

}  // namespace formats::jpeg::bands
