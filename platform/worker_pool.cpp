#include "platform/worker_pool.h"

#include <system_error>
#include <utility>

#include "platform/processors.h"

namespace platform {

WorkerPool::WorkerPool(int most) : most_(most < 1 ? 1 : most) {}

WorkerPool::~WorkerPool() {
    std::vector<std::thread> threads;
    {
        const std::lock_guard lock(mutex_);
        ++generation_;
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& thread : threads) thread.join();
}

WorkerPool::Lease::Lease(WorkerPool& pool) : pool_(pool) {
    const std::lock_guard lock(pool_.mutex_);
    ++pool_.leases_;
}

WorkerPool::Lease::~Lease() { pool_.release(); }

void WorkerPool::release() {
    std::vector<std::thread> ending;
    {
        const std::lock_guard lock(mutex_);
        if (--leases_ > 0) return;
        // Every holder has waited for its tasks, so none is left; the workers of this
        // generation end, and a later lease starts workers of its own.
        ++generation_;
        ending.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& thread : ending) thread.join();
}

bool WorkerPool::submit(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        // A worker between tasks counts as free, even before it waits again.
        if (alive_ - busy_ <= static_cast<int>(tasks_.size()) && static_cast<int>(threads_.size()) < most_) {
            try {
                threads_.emplace_back([this, generation = generation_] { run(generation); });
                ++alive_;
            } catch (const std::system_error&) {
                // The workers there are take the task; with none, the caller does without.
            }
        }
        if (alive_ == 0) return false;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

int WorkerPool::workers() {
    const std::lock_guard lock(mutex_);
    return alive_;
}

void WorkerPool::run(std::uint64_t generation) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!tasks_.empty()) {
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            ++busy_;
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            --busy_;
            continue;
        }
        if (generation != generation_) break;
        wake_.wait(lock);
    }
    --alive_;
}

WorkerPool& sharedWorkerPool() {
    // One more than the processors: the worker that joins a file's stripes codes little.
    static WorkerPool pool(usableProcessors() + 1);
    return pool;
}

}  // namespace platform
