#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/removal_on_signal.h"
#include "platform/system_error.h"

namespace platform {
namespace {

[[noreturn]] void throwCannotCreate(const std::string& name, int errorCode) {
    throw Error("Cannot create file \"" + fullPath(name) + "\". " + systemErrorText(errorCode));
}

// The file that will be replaced: where it really is, and what it keeps.
struct Target {
    std::string path;
    bool exists = false;
    mode_t permissions = 0;
    off_t size = 0;
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Checks the name before anything is written. A plain rename would replace a folder's
// entry whatever it is, so what may not be written as a file is refused here: folders,
// devices and pipes, and a file the user may not write (a rename needs only the
// folder's permission).
Target inspectTarget(const std::string& name) {
    if (name.empty()) throwCannotCreate(name, ENOENT);
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) {
        if (errno != ENOENT) throwCannotCreate(name, errno);
        return Target{name, false, 0};
    }
    Target target{name, true, 0};
    if (S_ISLNK(info.st_mode)) {
        char* resolved = ::realpath(name.c_str(), nullptr);
        if (resolved == nullptr) throwCannotCreate(name, errno);
        target.path = resolved;
        std::free(resolved);
        if (::stat(target.path.c_str(), &info) != 0) throwCannotCreate(name, errno);
    }
    if (S_ISDIR(info.st_mode)) throwCannotCreate(name, EISDIR);
    if (!S_ISREG(info.st_mode)) throwCannotCreate(name, EINVAL);
    if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) throwCannotCreate(name, errno);
    target.permissions = info.st_mode & 0777;
    target.size = info.st_size;
    return target;
}

std::string randomSuffix() {
    unsigned long long value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        // The name need not be secret to be safe (O_EXCL never opens a file that is there).
        value = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<unsigned long long>(::getpid()) << 40);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", value);
    return text;
}

// Written bytes are handed to the disk in steps of this size while the file grows, so the
// closing fsync waits only for the last step, not for the whole file.
constexpr off_t kWritebackStep = off_t{8} << 20;

// A new file beside the target that removes itself unless it took the target's place.
class TemporaryFile {
    std::optional<RemovalOnSignal> listed_;  // removed by a signal that ends the process first

public:
    TemporaryFile(const std::string& name, const std::string& folder) : name_(name) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = folder + "/.quorvex-" + randomSuffix() + ".tmp";
            {
                // Listed as it is made, so no signal finds it there and unlisted.
                const FileStep step;
                listed_.emplace(path_);
                fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            }
            if (fd_ >= 0) return;
            listed_.reset();
            if (errno != EEXIST) throwCannotCreate(name_, errno);
        }
        throwCannotCreate(name_, EEXIST);
    }

    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!placed_) ::unlink(path_.c_str());
    }

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Every write's count is checked: a write that stops short (a full disk, a file
    // size limit) is followed by one that reports why.
    void writeAll(std::span<const std::uint8_t> bytes) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t count = ::write(fd_, bytes.data() + written, bytes.size() - written);
            if (count < 0) {
                if (errno == EINTR) continue;
                throwCannotCreate(name_, errno);
            }
            if (count == 0) throwCannotCreate(name_, ENOSPC);
            written += static_cast<std::size_t>(count);
        }
        size_ += static_cast<off_t>(bytes.size());
        startWriteback();
    }

    const std::string& path() const { return path_; }

    void setPermissions(mode_t permissions) {
        if (::fchmod(fd_, permissions) != 0) throwCannotCreate(name_, errno);
    }

    // The bytes reach the disk before the rename, so after a crash the name holds
    // either the whole old or the whole new content.
    void close() {
        if (::fsync(fd_) != 0 && errno != EINVAL) throwCannotCreate(name_, errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) throwCannotCreate(name_, errno);
    }

    void replace(const std::string& target) {
        const FileStep step;  // a signal's removal sees the file either new or in place
        if (::rename(path_.c_str(), target.c_str()) != 0) throwCannotCreate(name_, errno);
        placed_ = true;
    }

private:
    // Starts the writeback of every whole step written since the last one, without
    // waiting for it. Only a hint: where the system refuses it, the closing fsync still
    // writes everything, and reports the failures the writeback met.
    void startWriteback() {
        const off_t end = size_ / kWritebackStep * kWritebackStep;
        if (end <= writebackStarted_) return;
        ::sync_file_range(fd_, writebackStarted_, end - writebackStarted_, SYNC_FILE_RANGE_WRITE);
        writebackStarted_ = end;
    }

    std::string name_;
    std::string path_;
    int fd_ = -1;
    bool placed_ = false;
    off_t size_ = 0;              // bytes written
    off_t writebackStarted_ = 0;  // bytes whose writeback has been started
};

// A file this large is let go of early: the rename that replaces it otherwise waits while
// the system frees its cached pages (9 ms for 61 MB here; 4 ms once they are gone).
constexpr off_t kReleaseEarlyBytes = off_t{16} << 20;

// Drops the cached pages of the file the new one will replace, on a thread of its own
// while the new one is written. Only a hint: the file's content is not touched, and
// whatever fails here (the file unreadable, no thread to be had) changes nothing else.
class EarlyRelease {
public:
    explicit EarlyRelease(const Target& target) {
        if (!target.exists || target.size < kReleaseEarlyBytes) return;
        try {
            thread_ = std::thread([path = target.path] {
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) return;
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            });
        } catch (const std::system_error&) {}
    }
    ~EarlyRelease() { wait(); }
    EarlyRelease(const EarlyRelease&) = delete;
    EarlyRelease& operator=(const EarlyRelease&) = delete;

    void wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

}  // namespace

struct FileReplacement::Open {
    Target target;
    TemporaryFile file;
    EarlyRelease release;

    explicit Open(const std::string& name) : target(inspectTarget(name)), file(name, folderOf(target.path)), release(target) {}
};

FileReplacement::FileReplacement(std::string name) : name_(std::move(name)) {}

FileReplacement::~FileReplacement() = default;

void FileReplacement::open() {
    if (!open_) open_ = std::make_unique<Open>(name_);
}

void FileReplacement::write(std::span<const std::uint8_t> bytes) {
    if (committed_) throw std::logic_error("FileReplacement written after commit");
    open();
    open_->file.writeAll(bytes);
}

void FileReplacement::commit() {
    if (committed_) throw std::logic_error("FileReplacement committed twice");
    open();
    if (handedOut_) {
        const int fd = ::open(open_->file.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throwCannotCreate(name_, errno);
        const bool kept = !open_->target.exists || ::fchmod(fd, open_->target.permissions) == 0;
        const int failure = !kept ? errno : ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
        ::close(fd);
        if (failure != 0) throwCannotCreate(name_, failure);
    } else if (open_->target.exists) {
        open_->file.setPermissions(open_->target.permissions);
    }
    open_->file.close();
    open_->release.wait();
    open_->file.replace(open_->target.path);
    committed_ = true;
}

const std::string& FileReplacement::newFilePath() {
    if (committed_) throw std::logic_error("FileReplacement named after commit");
    open();
    handedOut_ = true;
    return open_->file.path();
}

void writeFile(const std::string& name, std::span<const std::uint8_t> bytes) {
    FileReplacement file(name);
    file.write(bytes);
    file.commit();
}

}  // namespace platform
