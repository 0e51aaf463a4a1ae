/*
 * Checks that files on the removal list vanish when a signal ends the process, and that all others
 * stay. The list and the handlers belong to a process and the signal kills it, so the work is done
 * in forked children while the parent inspects the wait status and the folder. One test calls the
 * removal directly, two raise real signals around a FileReplacement, before and after its commit.
 * The last one checks, without a child, the function that builds numbered file names.
 */
#include "platform/removal_on_signal.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/file_replace.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Leaves the single byte 'x', by which a later test recognises the old content.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Runs the body in a child process with the handlers installed; returns its wait status.
template <typename Body>
int statusOfChild(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Installed after the fork, so the test program keeps its own signal handling.
        platform::removeListedFilesOnSignals();
        body();
        ::_exit(0);
    }
    // A body that returns ends in _exit(0) and gives status 0, which WIFSIGNALED tells from a
    // death by signal.
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(RemovalOnSignal, OnlyTheListedFilesAndFramesAreRemoved) {
    test_support::TempDir dir;
    touch(dir / "listed");
    touch(dir / "kept");
    touch(dir / "gone-away");
    for (const char* frame : {"f001.png", "f002.png", "f003.png", "f004.png"}) touch(dir / frame);
    const std::string child = test_support::outputOfChild([&] {
        platform::RemovalOnSignal listed((dir / "listed").string());
        { platform::RemovalOnSignal unlisted((dir / "gone-away").string()); }
        // The object stands for names made of prefix, three digits and ending. A count of 3 covers
        // f001.png to f003.png, so f004.png has to survive although it fits the pattern.
        platform::RemovalOnSignal frames((dir / "f").string(), ".png", 3);
        frames.setCount(3);
        platform::removeListedFiles();
        // Shows that the child got past the removal; a crash would give another text.
        return std::string("done");
    });
    EXPECT_EQ(child, "done");
    EXPECT_FALSE(fs::exists(dir / "listed"));
    EXPECT_TRUE(fs::exists(dir / "kept"));
    EXPECT_TRUE(fs::exists(dir / "gone-away"));
    EXPECT_FALSE(fs::exists(dir / "f001.png"));
    EXPECT_FALSE(fs::exists(dir / "f003.png"));
    EXPECT_TRUE(fs::exists(dir / "f004.png"));
}

TEST(RemovalOnSignal, ASignalRemovesAReplacementsFileAndEndsTheProcessByThatSignal) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        test_support::TempDir dir;
        touch(dir / "old.jpg");
        const int status = statusOfChild([&] {
            // Never committed, so when the signal comes the new bytes are still in a temporary
            // file beside old.jpg.
            platform::FileReplacement target((dir / "old.jpg").string());
            const std::uint8_t bytes[] = {1, 2, 3};
            target.write(bytes);
            ::raise(signalNumber);
        });
        // The process must die by the signal itself; a handler that called exit would fail here.
        ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signalNumber);
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        // The temporary file's name is not known to the test, so the whole folder is listed and
        // only old.jpg may be left.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"old.jpg"}) << "the temporary file stayed after " << strsignal(signalNumber);
        EXPECT_EQ(test_support::readBytes(dir / "old.jpg"), std::vector<std::uint8_t>{'x'});
    }
}

TEST(RemovalOnSignal, ACommittedReplacementSurvivesALaterSignal) {
    test_support::TempDir dir;
    const int status = statusOfChild([&] {
        platform::FileReplacement target((dir / "new.jpg").string());
        const std::uint8_t bytes[] = {7};
        target.write(bytes);
        // After the commit the bytes belong to new.jpg, so the same handler must find nothing of
        // it to remove.
        target.commit();
        ::raise(SIGINT);
    });
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(test_support::readBytes(dir / "new.jpg"), std::vector<std::uint8_t>{7});
}

// A signal handler may not call printf, which is not async-signal-safe. The width pads with zeros
// and never cuts: 42 at width 5 gives 00042, while 123 at width 2 stays 123.
TEST(RemovalOnSignal, NumberedNamesAreFormattedWithoutPrintf) {
    char out[32];
    ASSERT_TRUE(platform::formatNumberedName("a/", ".png", 5, 42, out, sizeof out));
    EXPECT_STREQ(out, "a/00042.png");
    ASSERT_TRUE(platform::formatNumberedName("", "", 0, 0, out, sizeof out));
    EXPECT_STREQ(out, "0");
    ASSERT_TRUE(platform::formatNumberedName("", "", 2, 123, out, sizeof out));
    EXPECT_STREQ(out, "123");
    // Exactly full, then one byte short.
    ASSERT_TRUE(platform::formatNumberedName("ab", "", 0, 1, out, 4));
    // The terminating zero counts: "ab1" takes exactly 4 bytes, "ab12" would take 5 and is
    // refused. A negative number is refused too.
    EXPECT_FALSE(platform::formatNumberedName("ab", "", 0, 12, out, 4));
    EXPECT_FALSE(platform::formatNumberedName("", "", 0, -1, out, sizeof out));
}

}  // namespace
