#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

// Creates or replaces the file `name`, used exactly as given (no extension is added),
// so that it holds exactly `bytes`.
//
// The bytes go to a new file beside the target, which then takes the target's place
// in one rename: whatever fails on the way (a full disk included), an existing file
// keeps its whole old content and no stray file stays behind. A replaced file keeps
// its permission bits; a new one gets 0666 less the umask. A name that is a symbolic
// link writes the file the link points to, and the link stays.
//
// Fails with "Cannot create file "%s". %s" (the full path of the name as given, the
// system's text), also for a folder, a read-only file, or anything else that is not a
// regular file.
void writeFile(const std::string& name, std::span<const std::uint8_t> bytes);

// The same replacement for a file written in pieces as they are made (by an encoder),
// so the whole content is never held in memory. The first write checks the name and
// creates the new file beside the target; commit() makes the bytes durable and puts the
// file in the target's place. A replacement destroyed without commit(), after a failure
// of its own or of whatever produced the bytes, removes its new file: the target keeps
// its whole old content, or stays absent. Failures are writeFile's.
class FileReplacement {
public:
    explicit FileReplacement(std::string name);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Appends bytes to the new file; every write's count is checked.
    void write(std::span<const std::uint8_t> bytes);
    // Replaces the target with what was written (an empty file when nothing was).
    void commit();

    // The new file's name, the file created now, for a library that opens and writes it by
    // its name instead of write() (and may even put a file of its own under that name):
    // commit() then makes durable and puts in the target's place what the name holds.
    const std::string& newFilePath();

private:
    struct Open;
    void open();

    std::string name_;
    std::unique_ptr<Open> open_;
    bool committed_ = false;
    bool handedOut_ = false;
};

}  // namespace platform
