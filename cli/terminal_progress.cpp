/*
 * Keeps one status line on stderr current while files are converted. The drawer thread holds the
 * mutex except while it waits, and builds the line from atomic counters and the last entry of
 * running_. FileSink and FrameCounter objects add themselves to that list when constructed and
 * leave it when destroyed, so they must not outlive the TerminalProgress they refer to. Functions
 * ending in Locked expect the caller to hold the mutex.
 */
#include "cli/terminal_progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

namespace cli {

TerminalProgress::TerminalProgress(bool enabled, int files) : enabled_(enabled), files_(files) {
    if (!enabled_) return;
    try {
        drawer_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // The destructor joins only while enabled_ is true; joining a thread that never started
        // would throw there.
        enabled_ = false;
    }
}

TerminalProgress::~TerminalProgress() {
    if (!enabled_) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the drawer cannot miss it between testing stopping_ and starting
        // to wait.
        stopping_ = true;
    }
    wake_.notify_all();
    drawer_.join();
    std::lock_guard lock(mutex_);
    // Erased only after the join, when no further draw can bring the bar back.
    clearLocked();
}

TerminalProgress::FileSink::FileSink(TerminalProgress& owner, std::string name, std::uint64_t cells)
    : owner_(owner), name_(std::move(name)), cells_(cells) {
    const std::lock_guard lock(owner_.mutex_);
    owner_.running_.push_back(this);
}

TerminalProgress::FileSink::~FileSink() {
    const std::lock_guard lock(owner_.mutex_);
    // Taking the mutex waits out a text() call in progress, and the members still exist at this
    // point, so the drawer never reads a half-destroyed sink. Files may end in any order, hence
    // the removal by value.
    std::erase(owner_.running_, this);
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
        // Waiting releases the mutex, which lets sinks register and printLine write. An early
        // wake-up merely redraws sooner.
        wake_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

std::string TerminalProgress::barText() {
    const std::lock_guard lock(mutex_);
    return barTextLocked();
}

std::string TerminalProgress::barTextLocked() const {
    const int done = filesDone_.load(std::memory_order_relaxed);
    constexpr int kBarWidth = 30;
    // Multiplies before dividing to keep the fraction: 3 of 8 files give 90 / 8 = 11 marks. With
    // no files the bar is full.
    const int filled = files_ > 0 ? done * kBarWidth / files_ : kBarWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    // Pads with dots, or cuts the bar back to its width should more files finish than were
    // announced.
    bar.resize(kBarWidth, '.');
    std::string line = "[" + bar + "] " + std::to_string(done) + "/" + std::to_string(files_) + " files";
    if (!running_.empty()) {
        const std::string file = running_.back()->text();
        if (!file.empty()) line += "  " + file;
    }
    return line;
}

std::string TerminalProgress::FileSink::text() const {
    // An empty text makes barTextLocked leave the file out, and the division below never meets a
    // zero.
    if (cells_ == 0) return {};
    const std::uint64_t cells = std::min(done_.load(std::memory_order_relaxed), cells_);
    return name_ + " " + std::to_string(cells * 100 / cells_) + "% of " + std::to_string(cells_) + " cells";
}

TerminalProgress::FrameCounter::FrameCounter(TerminalProgress& owner, std::string name, std::int64_t frames)
    : owner_(owner), name_(std::move(name)), frames_(frames) {
    const std::lock_guard lock(owner_.mutex_);
    owner_.running_.push_back(this);
}

TerminalProgress::FrameCounter::~FrameCounter() {
    const std::lock_guard lock(owner_.mutex_);
    std::erase(owner_.running_, this);
}

std::string TerminalProgress::FrameCounter::text() const {
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start_;
    return frameProgressText(name_, done_.load(std::memory_order_relaxed), frames_, seconds.count());
}

namespace {

std::string clockText(double seconds) {
    // Rounds to the nearest second before splitting, so 59.6 shows as 1:00 rather than 0:60; 3725
    // gives 1:02:05.
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[48];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

}  // namespace

std::string frameProgressText(const std::string& name, std::int64_t done, std::int64_t total, double seconds) {
    std::string text = name + " frame " + std::to_string(done);
    if (total > 0) text += " of " + std::to_string(total);
    // With no frame done the rate would be 0, and the time left is divided by it. For 50 of 200
    // frames in 10 seconds the rate is 5.0 and 150 / 5 gives 0:30 left.
    if (done > 0 && seconds > 0) {
        const double rate = static_cast<double>(done) / seconds;
        char rateText[32];
        std::snprintf(rateText, sizeof rateText, ", %.1f fps", rate);
        text += rateText;
        if (total > done) text += ", " + clockText(static_cast<double>(total - done) / rate) + " left";
    }
    return text;
}

void TerminalProgress::drawLocked() {
    // The return overwrites the old line in place, and the escape code erases what a longer one
    // left behind it.
    std::fputs(("\r" + barTextLocked() + "\x1b[K").c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalProgress::clearLocked() {
    // With nothing drawn, as when the bar is disabled, no escape codes reach stderr.
    if (!drawn_) return;
    std::fputs("\r\x1b[K", stderr);
    drawn_ = false;
}

}  // namespace cli
