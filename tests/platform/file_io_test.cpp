// Whole-file reading: the memory it takes is told before it is taken.

#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::uint8_t> counting(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

TEST(ReadWholeFile, AFilesSizeIsToldBeforeItIsRead) {
    test_support::TempDir dir;
    const std::vector<std::uint8_t> content = counting(300000);
    test_support::writeBytes(dir / "f.bin", content);
    std::vector<std::uint64_t> told;
    EXPECT_EQ(platform::readWholeFile((dir / "f.bin").string(), [&](std::uint64_t bytes) { told.push_back(bytes); }), content);
    EXPECT_EQ(told, std::vector<std::uint64_t>{300000});

    // A refusal stops the reading with its own failure.
    EXPECT_EQ(test_support::failureOf([&] {
                  platform::readWholeFile((dir / "f.bin").string(),
                                          [](std::uint64_t) { throw platform::Error("Cannot allocate memory"); });
              }),
              "Cannot allocate memory");
}

TEST(ReadWholeFile, AStreamIsToldOfEachLargerBufferAsItComes) {
    // A pipe has no size: every buffer it moves into is told with the one it leaves, and
    // the last told covers the whole content.
    test_support::TempDir dir;
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::uint8_t> content = counting(1 << 20);
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        std::size_t done = 0;
        while (fd >= 0 && done < content.size()) {
            const ssize_t wrote = ::write(fd, content.data() + done, std::min<std::size_t>(4096, content.size() - done));
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        if (fd >= 0) ::close(fd);
    });
    std::vector<std::uint64_t> told;
    const std::vector<std::uint8_t> read = platform::readWholeFile(fifo, [&](std::uint64_t bytes) { told.push_back(bytes); });
    writer.join();
    EXPECT_EQ(read, content);
    ASSERT_GE(told.size(), 2u);
    for (std::size_t i = 1; i < told.size(); ++i) EXPECT_GT(told[i], told[i - 1]);
    EXPECT_GE(told.back(), content.size());
    EXPECT_LE(told.back(), 3 * content.size()) << "the old and the new buffer, each at most twice the content";
}

}  // namespace
