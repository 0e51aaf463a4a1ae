#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error.h"
#include "platform/system_error.h"

namespace platform {
namespace {

[[noreturn]] void throwCannotOpen(const std::string& name, int errorCode) {
    throw Error("Cannot open file \"" + fullPath(name) + "\". " + systemErrorText(errorCode));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string fullPath(const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    std::string directory;
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return name;
        buffer.resize(buffer.size() * 2);
    }
    directory = buffer.data();
    if (directory.empty() || directory.back() != '/') directory += '/';
    return directory + name;
}

std::vector<std::uint8_t> readWholeFile(const std::string& name, const ReadingGrowth& growing) {
    FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throwCannotOpen(name, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throwCannotOpen(name, errno);
    if (S_ISDIR(info.st_mode)) throwCannotOpen(name, EISDIR);

    // Read straight into a buffer of the file's size. Once it is full, the end is looked
    // for through a small buffer, so that the whole file is not moved to a larger one
    // just to learn that nothing follows; a file that grows meanwhile (or reports no
    // size) is read on in chunks until its end.
    const std::size_t declared = S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    if (growing && declared > 0) growing(declared);
    std::vector<std::uint8_t> bytes(declared);
    std::size_t filled = 0;
    std::vector<std::uint8_t> chunk;
    for (;;) {
        const bool full = filled == bytes.size();
        if (full && chunk.empty()) chunk.resize(65536);
        std::uint8_t* into = full ? chunk.data() : bytes.data() + filled;
        const ssize_t got = ::read(file.get(), into, full ? chunk.size() : bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwCannotOpen(name, errno);
        }
        if (got == 0) break;
        if (full) {
            const std::size_t needed = bytes.size() + static_cast<std::size_t>(got);
            if (needed > bytes.capacity()) {
                // The old buffer and the new one live together while the bytes move over.
                const std::size_t larger = std::max(needed, bytes.capacity() * 2);
                if (growing) growing(bytes.capacity() + larger);
                bytes.reserve(larger);
            }
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace platform
