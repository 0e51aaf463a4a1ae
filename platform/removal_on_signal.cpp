#include "platform/removal_on_signal.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// A slot is free, being filled or emptied by its owner, ready, or taken by the handler
// (which never gives it back: the process is ending).
enum SlotState : int { kFree, kOwned, kReady, kRemoving };

constexpr std::size_t kTextBytes = 4096;

struct Slot {
    std::atomic<int> state{kFree};
    bool numbered = false;
    int width = 0;
    std::atomic<std::int64_t> count{0};
    char text[kTextBytes]{};  // the path, or the prefix, a nul, and the suffix
};

constexpr int kSlots = 512;
// Set up before the program runs, with no code: 2 MB that a constructor would touch page
// by page at every start, for the few slots a run uses.
constinit std::array<Slot, kSlots> slots{};
std::atomic<bool> ending{false};
std::atomic<int> stepsUnderWay{0};

// The handler waits this long at most for the other threads' file steps (a rename on a
// stuck network file system should not keep the process from ending).
constexpr long kMostStepWaitNanoseconds = 2'000'000'000;

void waitForFileSteps() noexcept {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (stepsUnderWay.load() != 0) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec) > kMostStepWaitNanoseconds) return;
    }
}

int claimSlot() {
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kOwned, std::memory_order_acquire)) return i;
    }
    return -1;
}

void removeSlot(Slot& slot) noexcept {
    if (!slot.numbered) {
        ::unlink(slot.text);
        return;
    }
    const char* prefix = slot.text;
    const char* suffix = slot.text + std::strlen(slot.text) + 1;
    const std::int64_t count = slot.count.load(std::memory_order_acquire);
    char name[kTextBytes + 32];
    for (std::int64_t number = 1; number <= count; ++number)
        if (formatNumberedName(prefix, suffix, slot.width, number, name, sizeof name)) ::unlink(name);
}

extern "C" void removeAndEnd(int signalNumber) {
    const int savedErrno = errno;
    ending.store(true);
    waitForFileSteps();
    removeListedFiles();
    errno = savedErrno;
    // The handler was reset to the default when it was entered; the signal, blocked
    // while it runs, ends the process as soon as it returns.
    ::raise(signalNumber);
}

}  // namespace

RemovalOnSignal::RemovalOnSignal(const std::string& path) {
    if (path.size() + 1 > kTextBytes) return;
    slot_ = claimSlot();
    if (slot_ < 0) return;
    Slot& slot = slots[slot_];
    slot.numbered = false;
    std::memcpy(slot.text, path.c_str(), path.size() + 1);
    slot.state.store(kReady, std::memory_order_release);
}

RemovalOnSignal::RemovalOnSignal(const std::string& prefix, const std::string& suffix, int width) {
    if (prefix.size() + suffix.size() + 2 > kTextBytes) return;
    slot_ = claimSlot();
    if (slot_ < 0) return;
    Slot& slot = slots[slot_];
    slot.numbered = true;
    slot.width = width;
    slot.count.store(0, std::memory_order_relaxed);
    std::memcpy(slot.text, prefix.c_str(), prefix.size() + 1);
    std::memcpy(slot.text + prefix.size() + 1, suffix.c_str(), suffix.size() + 1);
    slot.state.store(kReady, std::memory_order_release);
}

RemovalOnSignal::~RemovalOnSignal() {
    if (slot_ < 0) return;
    int expected = kReady;
    // Taken by the handler: the process is ending, and the slot stays with it.
    if (!slots[slot_].state.compare_exchange_strong(expected, kOwned, std::memory_order_acquire)) return;
    slots[slot_].state.store(kFree, std::memory_order_release);
}

void RemovalOnSignal::setCount(std::int64_t count) {
    if (slot_ >= 0) slots[slot_].count.store(count, std::memory_order_release);
}

void removeListedFiles() noexcept {
    for (Slot& slot : slots) {
        int expected = kReady;
        if (slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acquire)) removeSlot(slot);
    }
}

FileStep::FileStep() noexcept {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
    stepsUnderWay.fetch_add(1);
    if (ending.load()) {
        // The files are being removed and the process ends: this step must not happen.
        stepsUnderWay.fetch_sub(1);
        for (;;) ::pause();
    }
}

FileStep::~FileStep() {
    stepsUnderWay.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void removeListedFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&action.sa_mask, signalNumber);
    }
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signalNumber, &action, nullptr);
}

bool formatNumberedName(const char* prefix, const char* suffix, int width, std::int64_t number, char* out,
                        std::size_t capacity) noexcept {
    if (number < 0) return false;
    char digits[24];
    int count = 0;
    auto value = static_cast<std::uint64_t>(number);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    const std::size_t prefixLength = std::strlen(prefix);
    const std::size_t suffixLength = std::strlen(suffix);
    const std::size_t padding = width > count ? static_cast<std::size_t>(width - count) : 0;
    const std::size_t length = prefixLength + padding + static_cast<std::size_t>(count) + suffixLength;
    if (length + 1 > capacity) return false;
    char* at = out;
    std::memcpy(at, prefix, prefixLength);
    at += prefixLength;
    std::memset(at, '0', padding);
    at += padding;
    while (count > 0) *at++ = digits[--count];
    std::memcpy(at, suffix, suffixLength + 1);
    return true;
}

}  // namespace platform
