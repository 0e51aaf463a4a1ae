#pragma once

// For the tests of the batch tool's readers: a fixture file read by the reader must give
// the pixels of the 24-bit BMP beside it (tests/data/<format>/NAME.<ext> and NAME.bmp).

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "platform/raster.h"
#include "tests/support/test_support.h"

namespace reader_test {

using Bytes = std::vector<std::uint8_t>;
using Decode = std::function<platform::Raster(const Bytes&)>;

inline std::filesystem::path fixture(const std::string& folder, const std::string& name) {
    return test_support::sourceDir() / "tests/data" / folder / name;
}

inline void expectSamePixels(const platform::Raster& actual, const platform::Raster& expected, const std::string& name) {
    ASSERT_EQ(actual.width(), expected.width()) << name;
    ASSERT_EQ(actual.height(), expected.height()) << name;
    ASSERT_EQ(actual.format(), platform::PixelFormat::Rgb24) << name;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            ASSERT_EQ(actual.pixel(x, y), expected.pixel(x, y)) << name << " at " << x << "," << y;
}

// Each NAME.<extension> of the folder reads as NAME.bmp.
inline void expectFixturesReadAsTheirBmp(const Decode& decode, const std::string& folder, const std::string& extension,
                                         const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const platform::Raster read = decode(test_support::readBytes(fixture(folder, name + "." + extension)));
        expectSamePixels(read, formats::bmp::readBmpFile(fixture(folder, name + ".bmp").string()), name);
    }
}

// What reading a hostile file cost: its failure's message ("(no failure)" when it read)
// and how much the peak resident memory grew, measured in a child process of its own so
// that nothing before it counts.
struct Refusal {
    std::string message;
    long grewKb = -1;
};

inline Refusal refusalInChild(const std::function<void()>& read) {
    int channel[2];
    if (pipe(channel) != 0) return {"no pipe", -1};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const std::string message = test_support::failureOf(read);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const std::string report = std::to_string(after.ru_maxrss - before.ru_maxrss) + "\t" + message;
        (void)!write(channel[1], report.data(), report.size());
        _exit(0);
    }
    close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"the reader's process died", -1};
    const std::size_t tab = report.find('\t');
    if (tab == std::string::npos) return {"no report", -1};
    return {report.substr(tab + 1), std::stol(report.substr(0, tab))};
}

// A hostile file is refused with its message, and costs at most this much memory.
inline constexpr long kHostileBudgetKb = 64 * 1024;

struct HostileCase {
    const char* what;
    std::vector<std::uint8_t> file;
    std::string message;
};

inline void expectRefusals(const Decode& decode, const std::vector<HostileCase>& cases) {
    for (const HostileCase& c : cases) {
        const Refusal refusal = refusalInChild([&] { decode(c.file); });
        EXPECT_EQ(refusal.message, c.message) << c.what;
        EXPECT_GE(refusal.grewKb, 0) << c.what;
        EXPECT_LE(refusal.grewKb, kHostileBudgetKb) << c.what << ": resident memory grew by " << refusal.grewKb << " KB";
    }
}

// The file cut after `keep` bytes.
inline Bytes cut(const Bytes& file, std::size_t keep) { return Bytes(file.begin(), file.begin() + static_cast<long>(keep)); }

}  // namespace reader_test
