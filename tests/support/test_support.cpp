/*
 * Gives the tests their common helpers for files, temporary folders, the working directory,
 * expected failures, rasters and child processes. TempDir and ScopedWorkingDirectory undo in their
 * destructors what their constructors did, and those destructors ignore errors rather than throw.
 * The file helpers throw std::runtime_error instead, so a broken set-up does not pass for a
 * result.
 */
#include "tests/support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/error.h"

namespace test_support {

std::filesystem::path sourceDir() { return QUORVEX_SOURCE_DIR; }

std::filesystem::path testdataDir() {
    const std::filesystem::path dir = QUORVEX_TESTDATA_DIR;
    return std::filesystem::is_directory(dir) ? dir : std::filesystem::path{};
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read test file " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write test file " + path.string());
}

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
    // holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Folders made read-only by a test must become writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Done before the iterator advances, because advancing is what opens this folder to go
        // down into it.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    }
    // The iterator visits only what lies below path_, so the top folder needs its own call.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// previous_ is initialised before the body changes the directory, so it holds the old one.
ScopedWorkingDirectory::ScopedWorkingDirectory(const std::filesystem::path& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

// Only platform::Error is turned into text; any other exception passes through to the test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "(no failure)";
}

platform::Raster solidRaster(int width, int height, platform::Color color) {
    platform::Raster raster(platform::PixelLayout::rgb24());
    if (raster.tryReset(width, height, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) raster.setPixel(x, y, color);
    return raster;
}

std::string outputOfChild(const std::function<std::string()>& task) {
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(channel[0]);
        const std::string message = task();
        // A short or failed write gives exit status 1, which the parent reports as an abnormal
        // end.
        const ssize_t written = ::write(channel[1], message.data(), message.size());
        ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    // The wait follows the reading: a child blocked on a full pipe could not exit before its text
    // was drained.
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended abnormally: " + message;
    return message;
}

}  // namespace test_support
