#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mosaic/progress_sink.h"

namespace cli {

// A one-line progress bar on stderr: files done of all, and how far the file started
// last among those under way has come, in its own cells (a still) or frames (a moving
// picture, with its frames a second and the time left). Workers only bump counters; a
// thread of its own redraws the line ten times a second, so the per-cell reports stay a
// few instructions.
class TerminalProgress {
public:
    // Without a thread to draw (none could be started), the bar is left out.
    TerminalProgress(bool enabled, int files);
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // What the bar shows of one file under way.
    class Shown {
    public:
        virtual ~Shown() = default;
        virtual std::string text() const = 0;
    };

    // The sink of one file's conversion of `cells` cells, shown on the bar while it lives.
    class FileSink : public mosaic::ProgressSink, public Shown {
    public:
        FileSink(TerminalProgress& owner, std::string name, std::uint64_t cells);
        ~FileSink() override;
        FileSink(const FileSink&) = delete;
        FileSink& operator=(const FileSink&) = delete;

        void setPosition(int) noexcept override { done_.fetch_add(1, std::memory_order_relaxed); }
        void setPositionForCells(int, int cells) noexcept override {
            if (cells > 0) done_.fetch_add(static_cast<std::uint64_t>(cells), std::memory_order_relaxed);
        }

        std::string text() const override;

    private:
        TerminalProgress& owner_;
        const std::string name_;
        const std::uint64_t cells_;
        std::atomic<std::uint64_t> done_{0};
    };

    // One moving picture's frames, `frames` expected (0: not known), shown while it lives.
    class FrameCounter : public Shown {
    public:
        FrameCounter(TerminalProgress& owner, std::string name, std::int64_t frames);
        ~FrameCounter() override;
        FrameCounter(const FrameCounter&) = delete;
        FrameCounter& operator=(const FrameCounter&) = delete;

        void frameDone() noexcept { done_.fetch_add(1, std::memory_order_relaxed); }
        std::string text() const override;

    private:
        TerminalProgress& owner_;
        const std::string name_;
        const std::int64_t frames_;
        const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
        std::atomic<std::int64_t> done_{0};
    };

    void finishFile();
    // Writes a line of its own (a failure) without tearing the bar.
    void printLine(const std::string& line);

    // The bar as drawn, without the return to the line's start and the clearing after it.
    std::string barText();

private:
    void run();
    std::string barTextLocked() const;
    void drawLocked();
    void clearLocked();

    bool enabled_;
    const int files_;
    std::atomic<int> filesDone_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<const Shown*> running_;  // in the order they started
    bool stopping_ = false;
    bool drawn_ = false;
    std::thread drawer_;
};

// What the bar says of a moving picture: "NAME frame DONE of TOTAL, R fps, T left", the
// total and the time left only when the number of frames is known and not yet reached,
// the rate only once a frame is done.
std::string frameProgressText(const std::string& name, std::int64_t done, std::int64_t total, double seconds);

}  // namespace cli
