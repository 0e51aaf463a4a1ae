#pragma once

// Files to remove should the process be ended by a signal (Ctrl+C, a kill): the
// temporary files of replacements under way and the numbered stills an output has
// written so far. Ordinary failures remove them by unwinding; a signal cannot unwind,
// so its handler walks this list instead, with nothing but async-signal-safe calls.

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Keeps a name (or the numbered names prefix + number + suffix, from 1 to count()) on
// the list while it lives. The list has room for a few hundred at once; a name it has
// no room for is left off, and only an ordinary failure removes that file.
class RemovalOnSignal {
public:
    explicit RemovalOnSignal(const std::string& path);
    RemovalOnSignal(const std::string& prefix, const std::string& suffix, int width);
    ~RemovalOnSignal();
    RemovalOnSignal(const RemovalOnSignal&) = delete;
    RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;

    // Numbered names: frames 1 to count are removed.
    void setCount(std::int64_t count);
    bool listed() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};

// Removes every listed file. Async-signal-safe; the slots stay taken.
void removeListedFiles() noexcept;

// A step that makes or places a file another thread's signal handler must see whole:
// creating a new file and listing it, or renaming it into its target's place. While one
// runs, this thread takes no signals and a handler waits for it before it removes the
// files; a step begun after a handler has started waits for the end of the process
// instead of going on, so nothing is made or placed behind the removal.
class FileStep {
public:
    FileStep() noexcept;
    ~FileStep();
    FileStep(const FileStep&) = delete;
    FileStep& operator=(const FileStep&) = delete;

private:
    sigset_t previous_;
};

// From now on SIGINT, SIGTERM and SIGHUP remove the listed files, then end the process
// by the same signal, so the caller sees the usual status.
void removeListedFilesOnSignals();

// prefix, number (zero-padded to width digits; no padding for 0), suffix into out with
// its terminating nul, without allocating; false when it needs more than capacity bytes.
bool formatNumberedName(const char* prefix, const char* suffix, int width, std::int64_t number, char* out,
                        std::size_t capacity) noexcept;

}  // namespace platform
