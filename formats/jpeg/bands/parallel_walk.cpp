#include "formats/jpeg/bands/parallel_walk.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "formats/jpeg/bands/chunk_stitching.h"
#include "formats/jpeg/bands/chunk_walk.h"
#include "formats/jpeg/bands/restart_walk.h"
#include "formats/jpeg/bands/sequential_walk.h"
#include "formats/jpeg/bands/short_lived_threads.h"

namespace formats::jpeg::bands {
namespace {

// Runs the chunks' walks, then the continuations, each thread taking the next one not yet
// taken (so a thread the system holds back delays only a small piece). A continuation waits
// for the walk after it; no thread takes a continuation before every walk has been taken,
// and a walk waits for nothing, so every wait ends.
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

    // What every thread, the calling one too, runs.
    void work() noexcept {
        for (std::size_t k = nextWalk_++; k < chunks(); k = nextWalk_++) walk(k);
        for (std::size_t k = nextContinuation_++; k < chunks(); k = nextContinuation_++) goOn(k);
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
        // Another thread may have walked either chunk.
        walked_[k].wait(false, std::memory_order_acquire);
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
    std::atomic<std::size_t> nextWalk_{0};
    std::atomic<std::size_t> nextContinuation_{0};
    std::mutex failureMutex_;
    std::exception_ptr failure_;
};

}  // namespace

std::optional<EntropyLayout> walkInChunks(std::span<const std::uint8_t> file, const ScanPlan& plan, int chunks, int threads) {
    if (chunks <= 1) return walkSequentially(file, plan);
    ChunkRunner runner(file, plan, chunks);
    runOnThreads(std::clamp(threads, 1, chunks), [&runner] { runner.work(); });
    runner.rethrowFailure();
    return stitchChunks(file, plan, runner.found(), runner.cap());
}

std::optional<EntropyLayout> scanEntropyInChunks(std::span<const std::uint8_t> file, const ScanHeader& header, int chunks,
                                                 int threads) {
    ScanPlan plan;
    if (!makeScanPlan(header, plan) || plan.dataStart > file.size()) return std::nullopt;
    if (plan.restartInterval != 0) return walkRestartIntervals(file, plan, chunks, threads);
    return walkInChunks(file, plan, chunks, threads);
}

}  // namespace formats::jpeg::bands
