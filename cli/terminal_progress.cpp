/*
 * Keeps a progress bar on stderr from a background thread that runs from construction to
 * destruction when enabled. Counters are relaxed atomics that workers update without the mutex;
 * the file name, the stop flag and terminal writes are guarded by it. A printed line first erases
 * the bar, which the next redraw brings back.
 */
#include "cli/terminal_progress.h"

#include <chrono>
#include <cstdio>

namespace cli {

TerminalProgress::TerminalProgress(bool enabled, int files) : enabled_(enabled), files_(files) {
    if (enabled_) drawer_ = std::thread([this] { run(); });
}

TerminalProgress::~TerminalProgress() {
    if (!enabled_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The lock is released before joining, since run() needs it to finish; clearing comes after,
    // so no late redraw can follow.
    drawer_.join();
    std::lock_guard lock(mutex_);
    clearLocked();
}

void TerminalProgress::startFile(const std::string& name, std::uint64_t cells) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    current_ = name;
    cellsDone_.store(0, std::memory_order_relaxed);
    cellsTotal_.store(cells, std::memory_order_relaxed);
}

void TerminalProgress::finishFile() { filesDone_.fetch_add(1, std::memory_order_relaxed); }

void TerminalProgress::printLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    clearLocked();
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

void TerminalProgress::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        drawLocked();
        // Waiting releases the mutex, which lets startFile() and printLine() in between redraws.
        wake_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

void TerminalProgress::drawLocked() {
    const int done = filesDone_.load(std::memory_order_relaxed);
    const std::uint64_t total = cellsTotal_.load(std::memory_order_relaxed);
    // Files in progress share these counters, so the count can pass the latest total; the clamp
    // keeps the percentage within 100.
    const std::uint64_t cells = std::min(cellsDone_.load(std::memory_order_relaxed), total);
    constexpr int kBarWidth = 30;
    // With 3 of 7 files done, 3 * 30 / 7 gives 12 marks and 18 dots.
    const int filled = files_ > 0 ? done * kBarWidth / files_ : kBarWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    std::string line = "\r[" + bar + "] " + std::to_string(done) + "/" + std::to_string(files_) + " files";
    if (!current_.empty() && total > 0)
        line += "  " + current_ + " " + std::to_string(cells * 100 / total) + "% of " + std::to_string(total) + " cells";
    // Erases what a longer previous line left behind.
    line += "\x1b[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalProgress::clearLocked() {
    if (!drawn_) return;
    std::fputs("\r\x1b[K", stderr);
    drawn_ = false;
}

}  // namespace cli
