#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace cli {

// Starts jobs only when they fit in memory: a job enters when its estimated peak fits,
// beside what the running jobs may still take, in the memory available now less a
// margin; or when no job runs at all (a job too large to fit even alone then runs alone
// and fails with the pixel memory's "Cannot allocate memory" if it must). Jobs enter in
// the order they asked, so a large one is not passed over for ever by small ones.
class MemoryGate {
public:
    // availableNow: bytes the process could be given now (platform::availableMemoryNow). usedByJobs: bytes the
    // running jobs hold now (the process's resident growth since the run began).
    MemoryGate(std::uint64_t margin, std::function<std::uint64_t()> availableNow, std::function<std::uint64_t()> usedByJobs);

    // A job's place at the gate; leaves it when destroyed, and the job's memory is free again.
    class Ticket {
    public:
        ~Ticket();
        Ticket(Ticket&& other) noexcept : gate_(other.gate_), reserved_(other.reserved_), holdsTurn_(other.holdsTurn_) {
            other.gate_ = nullptr;
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        Ticket& operator=(Ticket&&) = delete;

        // While the ticket holds the turn: counts `bytes` as the job's, waiting until they
        // fit beside the other jobs or no other job runs. False when they do not fit even
        // then (the job should not take them).
        bool reserve(std::uint64_t bytes);
        // Counts the job's estimated peak as its memory instead, waiting as reserve() does,
        // and passes the turn to the next job.
        void admit(std::uint64_t estimate);

    private:
        friend class MemoryGate;
        explicit Ticket(MemoryGate& gate) : gate_(&gate) {}

        MemoryGate* gate_;
        std::uint64_t reserved_ = 0;
        bool holdsTurn_ = true;
    };

    // Waits for the job's turn. The ticket holds the turn, so that the jobs behind wait,
    // until admit() or its end: the job can read its file (reserve() counting its size
    // before it is read) and estimate its peak from the header before anyone passes it.
    Ticket queue();

    // queue() and admit(): waits until a job of this estimated peak may start.
    Ticket enter(std::uint64_t estimate);

    // Jobs inside now (admitted, or holding the turn), and the most that were admitted at once.
    int running() const;
    int mostRunning() const;

private:
    bool fits(std::uint64_t estimate) const;
    // Waits until `more` bytes fit or the job holding the turn runs alone; false when they do not fit then.
    bool waitForRoom(std::unique_lock<std::mutex>& lock, std::uint64_t more);

    const std::uint64_t margin_;
    const std::function<std::uint64_t()> availableNow_;
    const std::function<std::uint64_t()> usedByJobs_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t nextNumber_ = 0;
    std::uint64_t head_ = 0;
    int running_ = 0;
    int mostRunning_ = 0;
    std::uint64_t reserved_ = 0;
};

}  // namespace cli
