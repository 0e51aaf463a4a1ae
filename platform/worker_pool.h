#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Threads that run short tasks for whoever holds a lease on the pool. Workers start as
// tasks come, while none is free and fewer than `most` run, and they end when the last
// lease goes (its holder waits for them), so no worker outlives the work it was for:
// jobs that encode at the same time share the workers, and a single call leaves no
// thread behind.
class WorkerPool {
public:
    explicit WorkerPool(int most);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Keeps the workers while it lives; hold one across submit() and the tasks' end.
    class Lease {
    public:
        explicit Lease(WorkerPool& pool);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

    private:
        WorkerPool& pool_;
    };

    // Runs the task on a worker, under a lease. False, the task not taken, when no worker
    // runs and the system would not start one. The task must not throw.
    bool submit(std::function<void()> task);

    int most() const { return most_; }
    // Workers alive now.
    int workers();

private:
    void run(std::uint64_t generation);
    void release();

    const int most_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;  // of the present generation
    int alive_ = 0;
    int busy_ = 0;  // running a task
    int leases_ = 0;
    std::uint64_t generation_ = 0;  // counts the times the last lease went
};

// The pool the whole process shares: a worker per processor it may run on, and one more.
WorkerPool& sharedWorkerPool();

}  // namespace platform
