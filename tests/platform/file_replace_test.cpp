/*
 * Checks that replacing a file is all or nothing: the name ends up with the whole new content, or
 * the old file stays byte for byte, with no stray entry beside it. Content goes in at once through
 * platform::writeFile, or in pieces through platform::FileReplacement, which takes effect at
 * commit and is dropped by its destructor. Tests typically set up an old file in a temporary
 * folder, act, then compare content, permissions and folder entries, with failures matched as
 * whole messages. A changed user, a file size limit or a small mounted disk is confined to a child
 * process, which reports back as text.
 */
#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/system_error.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The i / 251 term shifts the pattern, so that a block written at the wrong offset shows. With i *
// 7 alone, byte 256 would equal byte 0; here byte 0 is 0 and byte 256 is 1792 + 1, which is 1
// modulo 256. The sequence comes round again after 251 * 256 = 64256 bytes.
std::vector<std::uint8_t> countingBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// The reason comes from systemErrorText, so the tests fix the error code and not the system's
// wording for it. The path has to be given in full, as the message shows it.
std::string cannotCreate(const fs::path& path, int errorCode) {
    return "Cannot create file \"" + path.string() + "\". " + platform::systemErrorText(errorCode);
}

// A set compares the same whatever order the folder is listed in. Names starting with a dot are
// listed too, so a hidden temporary file counts as a stray.
std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

using test_support::failureOf;

mode_t permissionsOf(const fs::path& path) {
    struct stat info {};
    // 07777 stands for a failed stat; no test here expects that mode, so a missing file cannot
    // pass for one with the right permissions.
    if (::stat(path.c_str(), &info) != 0) return 07777;
    return info.st_mode & 07777;
}

// The defaults change nothing: the child keeps its user, and RLIM_INFINITY means that no limit is
// set.
struct ChildLimits {
    bool unprivileged = false;  // as user 65534 when the tests run as root
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Runs the task in a child process (test_support::outputOfChild) and returns what it
// returned. Root ignores permission bits, so checks of them run as an unprivileged user;
// a file size limit makes writes stop short as on a full disk.
std::string outputOfChild(const std::function<std::string()>& task, ChildLimits limits) {
    return test_support::outputOfChild([&]() -> std::string {
        bool ready = true;
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups, so they are dropped first. When the tests do not run as root, the user is left
        // as it is, since permission bits already bind it.
        if (limits.unprivileged && ::geteuid() == 0)
            ready = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        if (limits.fileSizeLimit != RLIM_INFINITY) {
            ::signal(SIGXFSZ, SIG_IGN);  // so that the write fails with EFBIG instead of killing
            // The soft and the hard limit are both set. The limit belongs to the child alone, so
            // the parent can still write files of any size.
            const rlimit limit{limits.fileSizeLimit, limits.fileSizeLimit};
            ready = ready && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
        // A child that could not be set up must not run the task under the wrong conditions; this
        // text matches no expected message, so the test fails instead of passing for nothing.
        return ready ? task() : "child setup failed";
    });
}

// The failure message of the action run in a child ("(no failure)" when it succeeded).
std::string failureInChild(const std::function<void()>& action, ChildLimits limits) {
    return outputOfChild([&] { return failureOf(action); }, limits);
}

// A folder that user 65534 can reach: the test folder itself is private to its owner.
class SharedFolder {
public:
    // Write and search rights for others let user 65534 create and replace files in here.
    SharedFolder() { fs::permissions(dir_.path(), fs::perms::all); }
    fs::path operator/(const std::string& name) const { return dir_ / name; }
    const fs::path& path() const { return dir_.path(); }

private:
    test_support::TempDir dir_;
};

TEST(WriteFile, CreatesTheFileUnderExactlyTheGivenName) {
    test_support::TempDir dir;
    const std::vector<std::uint8_t> bytes = countingBytes(10000);
    // The names cover no extension, a space, a trailing dot and, under "empty", a file of zero
    // bytes. Each must come out unaltered.
    for (const char* name : {"picture", "picture.jpg", "two words.jpeg", "dotted.name.", "empty"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> content = std::string(name) == "empty" ? std::vector<std::uint8_t>{} : bytes;
        platform::writeFile((dir / name).string(), content);
        EXPECT_EQ(test_support::readBytes(dir / name), content);
    }
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"picture", "picture.jpg", "two words.jpeg", "dotted.name.", "empty"}))
        << "no extension added and nothing else left behind";
}

TEST(WriteFile, RelativeNameIsWrittenInTheWorkingDirectory) {
    test_support::TempDir dir;
    // The working directory belongs to the whole process, so the relative names below depend on
    // this object staying alive until the end of the test.
    const test_support::ScopedWorkingDirectory inDir(dir.path());
    platform::writeFile("result", bytesOf("bytes"));
    EXPECT_EQ(test_support::readBytes(dir / "result"), bytesOf("bytes"));
    // The message names the full path.
    EXPECT_EQ(failureOf([] { platform::writeFile("missing/result", bytesOf("x")); }),
              cannotCreate(fs::canonical(dir.path()) / "missing/result", ENOENT));
}

TEST(WriteFile, ReplacesAnExistingFileWholly) {
    test_support::TempDir dir;
    const fs::path path = dir / "old.jpg";
    struct Case {
        std::size_t oldSize;
        std::size_t newSize;
    };
    // Going from 100000 bytes to 10 would show a leftover tail of the old content, going from 10
    // to 100000 a cut-off new one, and 5000 to 0 checks that empty content still replaces the
    // file.
    for (const Case c : {Case{100000, 10}, Case{10, 100000}, Case{5000, 0}}) {
        SCOPED_TRACE(std::to_string(c.oldSize) + " -> " + std::to_string(c.newSize));
        test_support::writeBytes(path, std::vector<std::uint8_t>(c.oldSize, 0xAB));
        const std::vector<std::uint8_t> replacement = countingBytes(c.newSize);
        platform::writeFile(path.string(), replacement);
        EXPECT_EQ(test_support::readBytes(path), replacement);
    }
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"old.jpg"}));
}

TEST(WriteFile, ReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask) {
    test_support::TempDir dir;
    for (mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0755}}) {
        // The number in the name is the mode in decimal (0640 gives "kept416"), which is enough to
        // give each mode a file of its own.
        const fs::path path = dir / ("kept" + std::to_string(mode));
        test_support::writeBytes(path, bytesOf("old"));
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        platform::writeFile(path.string(), bytesOf("new"));
        EXPECT_EQ(permissionsOf(path), mode) << path;
    }
    // A new file starts from 0666, and a umask of 027 takes away group write and all rights of
    // others, which leaves 0640. The umask is shared by the whole process, so it is put back
    // before the check.
    const mode_t previous = ::umask(027);
    platform::writeFile((dir / "fresh").string(), bytesOf("new"));
    ::umask(previous);
    EXPECT_EQ(permissionsOf(dir / "fresh"), mode_t{0640});
}

// The missing folder is not created on the way: the test folder stays empty.
TEST(WriteFile, MissingFolderFails) {
    test_support::TempDir dir;
    const fs::path path = dir / "no such folder" / "result.jpg";
    EXPECT_EQ(failureOf([&] { platform::writeFile(path.string(), bytesOf("x")); }), cannotCreate(path, ENOENT));
    EXPECT_TRUE(entriesOf(dir.path()).empty());
}

TEST(WriteFile, FolderOrOtherNonFileTargetIsRefusedAndKept) {
    test_support::TempDir dir;
    fs::create_directory(dir / "folder.jpg");
    // The file inside shows that the folder is refused as it stands, neither emptied nor swapped
    // for a file.
    test_support::writeBytes(dir / "folder.jpg" / "inside", bytesOf("kept"));
    EXPECT_EQ(failureOf([&] { platform::writeFile((dir / "folder.jpg").string(), bytesOf("x")); }),
              cannotCreate(dir / "folder.jpg", EISDIR));
    EXPECT_EQ(test_support::readBytes(dir / "folder.jpg" / "inside"), bytesOf("kept"));

    // A pipe is not opened (which would block) nor replaced.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(failureOf([&] { platform::writeFile((dir / "pipe").string(), bytesOf("x")); }), cannotCreate(dir / "pipe", EINVAL));
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"folder.jpg", "pipe"}));
}

TEST(WriteFile, SymbolicLinkWritesTheFileItPointsTo) {
    test_support::TempDir dir;
    fs::create_directory(dir / "real");
    test_support::writeBytes(dir / "real" / "target.jpg", bytesOf("old"));
    ASSERT_EQ(::chmod((dir / "real" / "target.jpg").c_str(), 0640), 0);
    // The link's text is read relative to the folder that holds the link, not to the working
    // directory. The new file therefore has to replace real/target.jpg; replacing the name
    // link.jpg would turn the link into a plain file and leave the target old.
    fs::create_symlink("real/target.jpg", dir / "link.jpg");

    platform::writeFile((dir / "link.jpg").string(), bytesOf("new content"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.jpg")) << "the link stays a link";
    EXPECT_EQ(test_support::readBytes(dir / "real" / "target.jpg"), bytesOf("new content"));
    EXPECT_EQ(permissionsOf(dir / "real" / "target.jpg"), mode_t{0640});
    EXPECT_EQ(entriesOf(dir / "real"), (std::set<std::string>{"target.jpg"}));

    // A link to nothing is an error: the missing target is not created, and the link is not
    // replaced by a file. The message names the link, not its target.
    fs::create_symlink("real/nothing.jpg", dir / "dangling.jpg");
    EXPECT_EQ(failureOf([&] { platform::writeFile((dir / "dangling.jpg").string(), bytesOf("x")); }),
              cannotCreate(dir / "dangling.jpg", ENOENT));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.jpg"));
    EXPECT_FALSE(fs::exists(dir / "real" / "nothing.jpg"));
}

TEST(WriteFile, PermissionProblemsFailAndKeepTheOldFile) {
    struct Case {
        const char* what;
        fs::perms folder;
        fs::perms file;
        bool fileExists;
    };
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    // The search bits stay on so that the child can still look up names inside; what the folder
    // denies is creating an entry.
    const fs::perms readOnlyFolder = readOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // The last case is the subtle one. Renaming over a file needs write permission on the folder,
    // not on the file, so the system would let a read-only file be replaced. The expected EACCES
    // means the file's own permission has to be respected as well.
    const Case cases[] = {
        {"existing file in a read-only folder", readOnlyFolder, fs::perms::all, true},
        {"new file in a read-only folder", readOnlyFolder, fs::perms::all, false},
        {"read-only file in a writable folder", fs::perms::all, readOnly, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedFolder dir;
        const fs::path path = dir / "picture.jpg";
        if (c.fileExists) {
            test_support::writeBytes(path, bytesOf("old content"));
            fs::permissions(path, c.file);
        }
        // The folder is closed only after the old file is in place, because a parent without root
        // rights could not create it afterwards. Line for line the reverse, the folder is opened
        // again before the checks, so that the temporary folder can be cleared away.
        fs::permissions(dir.path(), c.folder);
        const std::string failure =
            failureInChild([&] { platform::writeFile(path.string(), countingBytes(3000)); }, ChildLimits{true, RLIM_INFINITY});
        fs::permissions(dir.path(), fs::perms::all);
        EXPECT_EQ(failure, cannotCreate(path, EACCES));
        if (c.fileExists) {
            EXPECT_EQ(test_support::readBytes(path), bytesOf("old content"));
        }
        EXPECT_EQ(entriesOf(dir.path()), c.fileExists ? std::set<std::string>{"picture.jpg"} : std::set<std::string>{});
    }
}

TEST(WriteFile, WriteThatStopsShortKeepsTheOldFileWhole) {
    // A file size limit makes the kernel accept only part of a write and refuse the rest
    // (EFBIG), the way a full disk does with ENOSPC.
    struct Case {
        const char* what;
        rlim_t limit;
    };
    // With a limit of 1000 the kernel takes 1000 of the 65536 bytes and refuses the next write;
    // with 0 it refuses the first. The old file of 700 bytes is written by the parent, which has
    // no such limit.
    const Case cases[] = {{"short first write", 1000}, {"no byte accepted", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir dir;
        const fs::path path = dir / "picture.jpg";
        const std::vector<std::uint8_t> old = countingBytes(700);
        test_support::writeBytes(path, old);
        const std::string failure =
            failureInChild([&] { platform::writeFile(path.string(), countingBytes(65536)); }, ChildLimits{false, c.limit});
        EXPECT_EQ(failure, cannotCreate(path, EFBIG));
        EXPECT_EQ(test_support::readBytes(path), old);
        EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"picture.jpg"}));
    }
    // Under the limit the same child succeeds, so the failure above is the limit's.
    test_support::TempDir dir;
    // 900 bytes fit under the same limit of 1000, so nothing is refused.
    EXPECT_EQ(
        failureInChild([&] { platform::writeFile((dir / "small").string(), countingBytes(900)); }, ChildLimits{false, 1000}),
        "(no failure)");
    EXPECT_EQ(test_support::readBytes(dir / "small"), countingBytes(900));
}

TEST(WriteFile, FullDiskKeepsTheOldFileWhole) {
    // A 64 KiB file system, mounted in a mount namespace of a child process alone, so it
    // vanishes with the child. Needs the right to mount (root in most containers).
    test_support::TempDir dir;
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    const std::string report = outputOfChild(
        [&]() -> std::string {
            // The new namespace starts with mounts that may still be shared with the parent's.
            // Marking the whole tree private before mounting keeps the small disk from showing up
            // outside the child.
            if (::unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace: " + platform::systemErrorText(errno);
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
                return "skip: cannot mount a small file system: " + platform::systemErrorText(errno);
            const fs::path path = disk / "picture.jpg";
            // The sizes are chosen so that either file fits on the 65536-byte disk alone, but not
            // both: 30000 + 60000 is 90000. The write can only run out of room if the old file is
            // kept while the new one is written.
            const std::vector<std::uint8_t> old = countingBytes(30000);
            test_support::writeBytes(path, old);
            const std::string failure = failureOf([&] { platform::writeFile(path.string(), countingBytes(60000)); });
            // The disk is visible in this child alone, so its content and entries have to be
            // examined here and sent back as words in the report.
            const bool intact = test_support::readBytes(path) == old;
            const bool alone = entriesOf(disk) == std::set<std::string>{"picture.jpg"};
            return failure + (intact ? "|old file whole" : "|old file damaged") + (alone ? "|no stray file" : "|stray file");
        },
        ChildLimits{});
    // Being unable to mount says nothing about writeFile, so the test is skipped then; substr(6)
    // drops the "skip: " marker and leaves the reason.
    if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, cannotCreate(disk / "picture.jpg", ENOSPC) + "|old file whole|no stray file");
}

// The bytes in pieces of the given sizes, the last piece taking what is left.
void writeInPieces(platform::FileReplacement& file, const std::vector<std::uint8_t>& bytes, std::size_t piece) {
    // 100000 bytes in pieces of 4096 make 24 full writes up to 98304 and a last one of 1696. Empty
    // content makes no write call at all, and the piece size must be above zero for the loop to
    // advance.
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        file.write(std::span<const std::uint8_t>(bytes).subspan(at, std::min(piece, bytes.size() - at)));
}

TEST(FileReplacement, PiecesReplaceTheFileOnlyAtCommit) {
    test_support::TempDir dir;
    const fs::path path = dir / "picture.jpg";
    test_support::writeBytes(path, bytesOf("old content"));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::vector<std::uint8_t> bytes = countingBytes(100000);
    {
        platform::FileReplacement file(path.string());
        writeInPieces(file, bytes, 4096);
        // Until the commit the name shows the old file; the new one waits beside it.
        EXPECT_EQ(test_support::readBytes(path), bytesOf("old content"));
        // The two entries are the old file and the unfinished new one, whose name is left open
        // because callers do not depend on it.
        EXPECT_EQ(entriesOf(dir.path()).size(), 2u);
        file.commit();
    }
    EXPECT_EQ(test_support::readBytes(path), bytes);
    EXPECT_EQ(permissionsOf(path), mode_t{0640});
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"picture.jpg"}));

    // Nothing written: the commit leaves an empty file.
    platform::FileReplacement empty((dir / "empty").string());
    // A commit creates the file even though write was never called; without the commit, an
    // unwritten replacement creates nothing.
    empty.commit();
    EXPECT_EQ(test_support::readBytes(dir / "empty"), std::vector<std::uint8_t>{});
}

// Covers both ways to drop a replacement: after 50 writes, where the destructor has a new file to
// remove, and before any write, where a missing folder causes no failure.
TEST(FileReplacement, AbandonedReplacementKeepsTheOldFileAndLeavesNothing) {
    test_support::TempDir dir;
    const fs::path path = dir / "picture.jpg";
    test_support::writeBytes(path, bytesOf("old content"));
    {
        platform::FileReplacement file(path.string());
        writeInPieces(file, countingBytes(50000), 1000);
    }
    {
        // Never written: not even the name is looked at, so nothing is created.
        platform::FileReplacement file((dir / "missing" / "new.jpg").string());
    }
    EXPECT_EQ(test_support::readBytes(path), bytesOf("old content"));
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"picture.jpg"}));
}

// The content is 26226745 bytes and a piece is 1052673, so 24 full pieces are followed by one of
// 962593. The abandoned run checks that dropping the object after so much output still clears it
// away.
TEST(FileReplacement, FileOfManyWritebackStepsIsWholeOrLeavesNothing) {
    // Past a few megabytes the pieces already written are handed to the disk while more
    // come; pieces of an odd size make the steps fall inside pieces.
    const std::vector<std::uint8_t> bytes = countingBytes((25u << 20) + 12345);
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "abandoned");
        test_support::TempDir dir;
        const fs::path path = dir / "picture.jpg";
        test_support::writeBytes(path, bytesOf("old content"));
        {
            platform::FileReplacement file(path.string());
            writeInPieces(file, bytes, (1u << 20) + 4097);
            EXPECT_EQ(test_support::readBytes(path), bytesOf("old content"));
            if (commit) file.commit();
        }
        // One comparison serves both runs: the name holds the new bytes exactly when commit was
        // called.
        EXPECT_EQ(test_support::readBytes(path) == bytes, commit);
        if (!commit) {
            EXPECT_EQ(test_support::readBytes(path), bytesOf("old content"));
        }
        EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"picture.jpg"}));
    }
}

// The old file is just over 17 MiB and the new one only 300001 bytes, so a mix of the two, or an
// old tail left behind, would show in the comparison.
TEST(FileReplacement, LargeOldFileIsReplacedWhollyOrKeptWhole) {
    // A large old file has its cached pages let go while the new one is written: its
    // content stays as it was until the commit, and an abandoned replacement keeps it.
    const std::vector<std::uint8_t> old = countingBytes((17u << 20) + 3);
    const std::vector<std::uint8_t> bytes = countingBytes(300001);
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "abandoned");
        test_support::TempDir dir;
        const fs::path path = dir / "picture.jpg";
        test_support::writeBytes(path, old);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        {
            platform::FileReplacement file(path.string());
            writeInPieces(file, bytes, 65536);
            // Read while the replacement is still open with all its pieces written: whatever is
            // done to the old file's cached pages must not change what a reader gets.
            EXPECT_EQ(test_support::readBytes(path), old);
            if (commit) file.commit();
        }
        EXPECT_EQ(test_support::readBytes(path), commit ? bytes : old);
        // Holds for both runs: the committed file takes over the 0600 of the old one, and the
        // abandoned run leaves it untouched.
        EXPECT_EQ(permissionsOf(path), mode_t{0600});
        EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"picture.jpg"}));
    }
}

TEST(FileReplacement, NameIsCheckedAtTheFirstWrite) {
    test_support::TempDir dir;
    // The constructor stands outside failureOf because it must not fail; a bad folder is reported
    // by the first write.
    platform::FileReplacement file((dir / "missing" / "new.jpg").string());
    EXPECT_EQ(failureOf([&] { file.write(bytesOf("x")); }), cannotCreate(dir / "missing" / "new.jpg", ENOENT));
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{});
}

TEST(FileReplacement, WriteThatStopsShortHalfwayKeepsTheOldFileWhole) {
    // Pieces go through until the file reaches the size limit; the piece that crosses it
    // is written in part and the rest refused, as on a disk that fills up.
    test_support::TempDir dir;
    const fs::path path = dir / "picture.jpg";
    const std::vector<std::uint8_t> old = countingBytes(700);
    test_support::writeBytes(path, old);
    const std::string failure = outputOfChild(
        [&] {
            // Counted outside the action, so the number survives the exception, and raised only
            // after a write has returned.
            int piecesTaken = 0;
            const std::string message = failureOf([&] {
                platform::FileReplacement file(path.string());
                const std::vector<std::uint8_t> bytes = countingBytes(3000);
                // Pieces of 3000 end at 3000, 6000 and 9000; the fourth would end at 12000, past
                // the limit of 10000, so only 1000 of its bytes fit and it fails. That gives
                // "after 3 pieces" out of the 20 the loop would write, and commit is never
                // reached.
                for (std::size_t at = 0; at < 60000; at += bytes.size()) {
                    file.write(bytes);
                    ++piecesTaken;
                }
                file.commit();
            });
            return message + " after " + std::to_string(piecesTaken) + " pieces";
        },
        ChildLimits{false, 10000});
    EXPECT_EQ(failure, cannotCreate(path, EFBIG) + " after 3 pieces");
    EXPECT_EQ(test_support::readBytes(path), old);
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"picture.jpg"}));
}

TEST(WriteFile, EmptyNameFails) {
    // An empty name is treated as a relative one: the message shows the working directory, a slash
    // and nothing after it. The reason is ENOENT, not the EISDIR that naming a folder gives.
    EXPECT_EQ(failureOf([] { platform::writeFile("", bytesOf("x")); }),
              "Cannot create file \"" + fs::current_path().string() + "/\". " + platform::systemErrorText(ENOENT));
}

}  // namespace
