// The shared workers: at most `most` of them, started as tasks come, ended with the last lease.

#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace {

using platform::WorkerPool;

// The tasks record which threads ran them and how many ran at once; both figures must stay within
// the three workers.
TEST(WorkerPool, RunsEveryTaskOnAtMostItsWorkers) {
    WorkerPool pool(3);
    std::mutex mutex;
    std::set<std::thread::id> ran;
    std::atomic<int> done{0};
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    {
        const WorkerPool::Lease lease(pool);
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(pool.submit([&] {
                const int now = ++inside;
                int seen = mostInside.load();
                // Raises the maximum without a lock. A failed exchange reloads seen, so with now =
                // 2 and another thread having just stored 3 the loop ends and the 3 stays.
                while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {}
                // Keeps each worker busy for a while; otherwise one could empty the queue alone
                // and fewer than two threads would show up.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                {
                    const std::lock_guard lock(mutex);
                    ran.insert(std::this_thread::get_id());
                }
                --inside;
                // Comes last, so a count of 40 means that every task has finished its other
                // updates.
                ++done;
            }));
        while (done.load() < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_LE(pool.workers(), 3);
    }
    EXPECT_EQ(done.load(), 40);
    EXPECT_LE(ran.size(), 3u);
    EXPECT_GE(ran.size(), 2u) << "tasks queued together get workers of their own";
    EXPECT_LE(mostInside.load(), 3);
    // The submitting thread must not run tasks itself.
    EXPECT_EQ(ran.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(pool.workers(), 0) << "the last lease ended them";
}

TEST(WorkerPool, TheWorkersLiveUntilTheLastLeaseGoes) {
    WorkerPool pool(2);
    // Held in optionals so that each lease can be ended at a chosen point.
    std::optional<WorkerPool::Lease> first(pool);
    std::optional<WorkerPool::Lease> second(pool);
    std::atomic<bool> ran{false};
    ASSERT_TRUE(pool.submit([&] { ran = true; }));
    while (!ran.load()) std::this_thread::yield();
    first.reset();
    // One task starts one worker, although two are allowed.
    EXPECT_EQ(pool.workers(), 1) << "the second lease keeps it";
    second.reset();
    EXPECT_EQ(pool.workers(), 0);

    // A later lease gets workers again.
    const WorkerPool::Lease again(pool);
    std::atomic<bool> ranAgain{false};
    ASSERT_TRUE(pool.submit([&] { ranAgain = true; }));
    while (!ranAgain.load()) std::this_thread::yield();
    EXPECT_EQ(pool.workers(), 1);
}

}  // namespace
