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
    // availableNow: bytes the system could give now (MemAvailable). usedByJobs: bytes the
    // running jobs hold now (the process's resident growth since the run began).
    MemoryGate(std::uint64_t margin, std::function<std::uint64_t()> availableNow, std::function<std::uint64_t()> usedByJobs);

    // Leaves the gate when destroyed: the job's memory is free again.
    class Ticket {
    public:
        Ticket(MemoryGate& gate, std::uint64_t estimate) : gate_(&gate), estimate_(estimate) {}
        ~Ticket();
        Ticket(Ticket&& other) noexcept : gate_(other.gate_), estimate_(other.estimate_) { other.gate_ = nullptr; }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        Ticket& operator=(Ticket&&) = delete;

    private:
        MemoryGate* gate_;
        std::uint64_t estimate_;
    };

    // Waits until a job of this estimated peak may start.
    Ticket enter(std::uint64_t estimate);

    // Jobs inside now, and the most that were inside at once.
    int running() const;
    int mostRunning() const;

private:
    bool fits(std::uint64_t estimate) const;
    void leave(std::uint64_t estimate);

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
