#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "mosaic/progress_sink.h"

namespace cli {

// A one-line progress bar on stderr: files done of all, and the cells of the file a
// worker last started. Workers only bump counters; a thread of its own redraws the
// line ten times a second, so the per-cell reports stay a few instructions.
class TerminalProgress {
public:
    TerminalProgress(bool enabled, int files);
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // The sink a worker hands to one conversion of `cells` cells.
    class FileSink : public mosaic::ProgressSink {
    public:
        explicit FileSink(TerminalProgress& owner) : owner_(owner) {}
        void setPosition(int) noexcept override { owner_.cellsDone_.fetch_add(1, std::memory_order_relaxed); }
        void setPositionForCells(int, int cells) noexcept override {
            if (cells > 0) owner_.cellsDone_.fetch_add(static_cast<std::uint64_t>(cells), std::memory_order_relaxed);
        }

    private:
        TerminalProgress& owner_;
    };

    void startFile(const std::string& name, std::uint64_t cells);
    void finishFile();
    // Writes a line of its own (a failure) without tearing the bar.
    void printLine(const std::string& line);

private:
    void run();
    void drawLocked();
    void clearLocked();

    const bool enabled_;
    const int files_;
    std::atomic<int> filesDone_{0};
    std::atomic<std::uint64_t> cellsDone_{0};
    std::atomic<std::uint64_t> cellsTotal_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string current_;
    bool stopping_ = false;
    bool drawn_ = false;
    std::thread drawer_;
};

}  // namespace cli
