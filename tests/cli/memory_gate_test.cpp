#include "cli/memory_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cli/memory_estimate.h"
#include "formats/table/format_table.h"

namespace {

using cli::MemoryGate;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A machine of 20 GiB available, a margin of 1 GiB, jobs that touch nothing (their whole
// estimate stays outstanding while they run).
MemoryGate machineGate(std::uint64_t available = 20 * kGiB) {
    return MemoryGate(
        kGiB, [available] { return available; }, [] { return std::uint64_t{0}; });
}

// Waits (at most 5 s) until the condition holds.
template <typename Condition>
void waitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Runs jobs of the given estimates, each on a thread of its own, asking in this order.
// A job inside holds the gate until every job has asked and then a little longer, so
// that any job the gate would let in beside it is in by then; or, when `together`, until
// all are inside. Returns the order in which they entered.
std::vector<int> runAll(MemoryGate& gate, const std::vector<std::uint64_t>& estimates, bool together = false) {
    std::mutex mutex;
    std::vector<int> entered;
    std::atomic<std::size_t> asked{0};
    std::atomic<std::size_t> inside{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < estimates.size(); ++i) {
        threads.emplace_back([&, i] {
            ++asked;
            const MemoryGate::Ticket ticket = gate.enter(estimates[i]);
            ++inside;
            {
                std::lock_guard lock(mutex);
                entered.push_back(static_cast<int>(i));
            }
            if (together) {
                waitFor([&] { return inside.load() == estimates.size(); });
            } else {
                waitFor([&] { return asked.load() == estimates.size(); });
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        waitFor([&] { return asked.load() == i + 1; });  // they ask in this order
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (auto& thread : threads) thread.join();
    return entered;
}

TEST(MemoryGate, JobsOfSixtyPercentEachRunOneAfterAnother) {
    MemoryGate gate = machineGate();
    const std::vector<int> order = runAll(gate, {12 * kGiB, 12 * kGiB, 12 * kGiB});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(gate.mostRunning(), 1);
    EXPECT_EQ(gate.running(), 0);
}

TEST(MemoryGate, SmallJobsRunTogether) {
    MemoryGate gate = machineGate();
    runAll(gate, {2 * kGiB, 2 * kGiB, 2 * kGiB, 2 * kGiB}, true);
    EXPECT_EQ(gate.mostRunning(), 4);
}

TEST(MemoryGate, TheMarginAndTheRunningJobsCount) {
    // 19 GiB less the running 10 leaves 9: a job of 9 fits, one of 9 GiB and a byte does not.
    MemoryGate fits = machineGate();
    runAll(fits, {10 * kGiB, 9 * kGiB}, true);
    EXPECT_EQ(fits.mostRunning(), 2);
    MemoryGate waits = machineGate();
    runAll(waits, {10 * kGiB, 9 * kGiB + 1});
    EXPECT_EQ(waits.mostRunning(), 1);
}

TEST(MemoryGate, AJobLargerThanTheMachineRunsAlone) {
    MemoryGate gate = machineGate();
    const std::vector<int> order = runAll(gate, {kGiB, 50 * kGiB, kGiB});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(gate.mostRunning(), 1) << "the large one waits for the first and the last waits for it";
}

TEST(MemoryGate, WhatRunningJobsHoldAlreadyIsNotCountedTwice) {
    // The first job has touched all of its 12 GiB: the available memory shows it, so the
    // second must fit only beside what the first has yet to take.
    std::atomic<std::uint64_t> used{0};
    std::atomic<std::uint64_t> available{20 * kGiB};
    MemoryGate gate(
        kGiB, [&] { return available.load(); }, [&] { return used.load(); });
    const MemoryGate::Ticket first = gate.enter(12 * kGiB);
    used = 12 * kGiB;
    available = 8 * kGiB;
    std::atomic<bool> entered{false};
    std::thread second([&] {
        const MemoryGate::Ticket ticket = gate.enter(6 * kGiB);
        entered = true;
    });
    second.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(gate.mostRunning(), 2);
}

TEST(MemoryGate, MemoryFreedElsewhereLetsAWaitingJobIn) {
    std::atomic<std::uint64_t> available{4 * kGiB};
    MemoryGate gate(
        kGiB, [&] { return available.load(); }, [] { return std::uint64_t{0}; });
    const MemoryGate::Ticket first = gate.enter(kGiB);
    std::atomic<bool> entered{false};
    std::thread second([&] {
        const MemoryGate::Ticket ticket = gate.enter(5 * kGiB);
        entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_FALSE(entered.load());
    available = 10 * kGiB;  // another program ended
    second.join();
    EXPECT_TRUE(entered.load());
}

TEST(MemoryGate, AJobReadingItsFileHoldsTheTurnUntilItIsAdmitted) {
    // The first job has its turn but no estimate yet (it reads its header); a small job
    // behind it waits, although it would fit, so that the first is not passed over.
    MemoryGate gate = machineGate();
    std::optional<MemoryGate::Ticket> reading(gate.queue());
    EXPECT_TRUE(reading->reserve(kGiB));
    std::atomic<bool> entered{false};
    std::thread second([&] {
        const MemoryGate::Ticket ticket = gate.enter(kGiB);
        entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(entered.load());
    reading->admit(2 * kGiB);
    second.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(gate.mostRunning(), 2);
    reading.reset();
    EXPECT_EQ(gate.running(), 0);

    // A ticket dropped before it was admitted (its file could not be read) passes the turn on.
    std::optional<MemoryGate::Ticket> failed(gate.queue());
    std::thread third([&] { const MemoryGate::Ticket ticket = gate.enter(kGiB); });
    failed.reset();
    third.join();
    EXPECT_EQ(gate.running(), 0);
}

TEST(MemoryGate, AFileCountsBeforeItIsRead) {
    // 9 GiB of room (10 less the margin): a job holds 6, so a file of 4 waits for it; a
    // file larger than the room does not fit even alone, and the reader is told so.
    MemoryGate gate = machineGate(10 * kGiB);
    std::optional<MemoryGate::Ticket> first(gate.enter(6 * kGiB));
    std::atomic<int> fitted{-1};
    std::thread reader([&] {
        MemoryGate::Ticket ticket = gate.queue();
        fitted = ticket.reserve(4 * kGiB) ? 1 : 0;
        EXPECT_FALSE(ticket.reserve(10 * kGiB)) << "alone, and still too large";
        ticket.admit(10 * kGiB);  // admitted alone all the same: its pixel memory will say
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(fitted.load(), -1) << "waits while the first job holds its memory";
    first.reset();
    reader.join();
    EXPECT_EQ(fitted.load(), 1);
    EXPECT_EQ(gate.running(), 0);
}

}  // namespace

namespace {

// With 2 GiB to share, jobs of a 12-megapixel photograph at final size 4 ran one at a
// time while their result was held whole; streamed to their files, four run together.
TEST(MemoryGate, StreamedPhotosRunTogetherWhereWholeResultsRanAlone) {
    const formats::FormatEntry& jpeg = *formats::findReader("jpg");
    const formats::rgba::DeclaredSize photo{4000, 3000};
    const mosaic::MosaicSettings settings{8, 1, 4};
    const std::uint64_t whole = cli::estimatePeakBytes(jpeg, 11u << 20, photo, settings);
    const std::uint64_t streamed = cli::estimatePeakBytes(jpeg, 11u << 20, photo, settings, formats::findWriter("jpg")->writer);

    MemoryGate before = machineGate(3 * kGiB);
    runAll(before, {whole, whole, whole, whole});
    EXPECT_EQ(before.mostRunning(), 1);

    MemoryGate after = machineGate(3 * kGiB);
    runAll(after, {streamed, streamed, streamed, streamed}, true);
    EXPECT_EQ(after.mostRunning(), 4);
}

}  // namespace
