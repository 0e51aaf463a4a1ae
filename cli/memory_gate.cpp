/*
 * Holds jobs back until their memory fits, with one mutex guarding the counts that the tickets
 * share. queue lets in the job whose number equals head_; that job may call reserve while it
 * reads, and admit then sets its final share and moves head_ on. The ticket's destructor gives the
 * share back.
 */
#include "cli/memory_gate.h"

#include <chrono>
#include <utility>

namespace cli {

MemoryGate::MemoryGate(std::uint64_t margin, std::function<std::uint64_t()> availableNow,
                       std::function<std::uint64_t()> usedByJobs)
    : margin_(margin), availableNow_(std::move(availableNow)), usedByJobs_(std::move(usedByJobs)) {}

MemoryGate::Ticket::~Ticket() {
    if (gate_ == nullptr) return;
    {
        const std::lock_guard lock(gate_->mutex_);
        // A job that ends before admit still holds the turn; without this step those behind it
        // would wait for ever.
        if (holdsTurn_) ++gate_->head_;
        --gate_->running_;
        gate_->reserved_ -= reserved_;
    }
    gate_->changed_.notify_all();
}

bool MemoryGate::fits(std::uint64_t estimate) const {
    // What the running jobs have not touched yet is still theirs to take.
    const std::uint64_t used = usedByJobs_();
    const std::uint64_t outstanding = reserved_ > used ? reserved_ - used : 0;
    const std::uint64_t available = availableNow_();
    // Each subtraction is checked first, as unsigned values would wrap. With 1000 available, a
    // margin of 100, 500 reserved and 200 used, 300 is outstanding and an estimate of up to 600
    // fits.
    return available >= margin_ && available - margin_ >= outstanding && available - margin_ - outstanding >= estimate;
}

bool MemoryGate::waitForRoom(std::unique_lock<std::mutex>& lock, std::uint64_t more) {
    // Other processes free memory without telling us: look again now and then.
    for (;;) {
        if (fits(more)) return true;
        // The caller is already counted in running_, so 1 means that no other job is left whose
        // end could free memory.
        if (running_ == 1) return false;
        changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

MemoryGate::Ticket MemoryGate::queue() {
    std::unique_lock lock(mutex_);
    const std::uint64_t number = nextNumber_++;
    changed_.wait(lock, [&] { return number == head_; });
    ++running_;
    return Ticket(*this);
}

bool MemoryGate::Ticket::reserve(std::uint64_t bytes) {
    std::unique_lock lock(gate_->mutex_);
    if (!holdsTurn_ || bytes <= reserved_) return true;
    const bool fitting = gate_->waitForRoom(lock, bytes - reserved_);
    gate_->reserved_ += bytes - reserved_;
    reserved_ = bytes;
    return fitting;
}

void MemoryGate::Ticket::admit(std::uint64_t estimate) {
    {
        std::unique_lock lock(gate_->mutex_);
        if (estimate > reserved_) gate_->waitForRoom(lock, estimate - reserved_);
        gate_->reserved_ = gate_->reserved_ - reserved_ + estimate;
        reserved_ = estimate;
        // While this ticket holds the turn no later job has entered, so running_ counts just the
        // admitted jobs and this one.
        gate_->mostRunning_ = std::max(gate_->mostRunning_, gate_->running_);
        if (holdsTurn_) ++gate_->head_;
        holdsTurn_ = false;
    }
    gate_->changed_.notify_all();
}

MemoryGate::Ticket MemoryGate::enter(std::uint64_t estimate) {
    Ticket ticket = queue();
    ticket.admit(estimate);
    return ticket;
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
