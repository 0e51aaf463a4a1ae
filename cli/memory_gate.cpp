/*
 * Admits jobs in the order they call enter() by numbering them and letting just the number at
 * head_ proceed, once fits() agrees or no job runs. The Ticket it returns carries the reservation,
 * and its destructor hands it back through leave(). All counts are guarded by mutex_.
 */
#include "cli/memory_gate.h"

#include <chrono>
#include <utility>

namespace cli {

MemoryGate::MemoryGate(std::uint64_t margin, std::function<std::uint64_t()> availableNow,
                       std::function<std::uint64_t()> usedByJobs)
    : margin_(margin), availableNow_(std::move(availableNow)), usedByJobs_(std::move(usedByJobs)) {}

MemoryGate::Ticket::~Ticket() {
    if (gate_ != nullptr) gate_->leave(estimate_);
}

// Runs with mutex_ held, so neither callback may call back into the gate.
bool MemoryGate::fits(std::uint64_t estimate) const {
    // What the running jobs have not touched yet is still theirs to take.
    const std::uint64_t used = usedByJobs_();
    const std::uint64_t outstanding = reserved_ > used ? reserved_ - used : 0;
    const std::uint64_t available = availableNow_();
    // Tested stepwise so that no unsigned subtraction wraps: margin 2, available 10 and
    // outstanding 5 admit an estimate of 3 but not 4.
    return available >= margin_ && available - margin_ >= outstanding && available - margin_ - outstanding >= estimate;
}

MemoryGate::Ticket MemoryGate::enter(std::uint64_t estimate) {
    std::unique_lock lock(mutex_);
    const std::uint64_t number = nextNumber_++;
    // Other processes free memory without telling us: look again now and then.
    while (number != head_ || (running_ > 0 && !fits(estimate))) changed_.wait_for(lock, std::chrono::milliseconds(100));
    ++head_;
    ++running_;
    mostRunning_ = std::max(mostRunning_, running_);
    reserved_ += estimate;
    // The next number may be asleep already and must see the new head_.
    changed_.notify_all();
    return Ticket(*this, estimate);
}

void MemoryGate::leave(std::uint64_t estimate) {
    {
        std::lock_guard lock(mutex_);
        --running_;
        reserved_ -= estimate;
    }
    changed_.notify_all();
}

int MemoryGate::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int MemoryGate::mostRunning() const {
    std::lock_guard lock(mutex_);
    return mostRunning_;
}

}  // namespace cli
