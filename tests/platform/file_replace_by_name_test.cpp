// A replacement whose new file a library writes by its name (as FFmpeg's muxers do).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_replace.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Directory iteration has no set order, so the names are sorted before they are compared with an
// exact list. A leftover temporary file would show up as an extra name.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Opening with "wb" empties a file that is already there. A failed ASSERT_NE leaves only this
// helper, and the calling test goes on.
void writeByName(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

// The struct starts zeroed, so a failed stat gives 0, which differs from the 0640 expected below.
mode_t permissionsOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(FileReplacementByName, WhatTheNameHoldsTakesTheTargetsPlaceWithItsPermissions) {
    // Written into the new file, or a file of the library's own renamed onto its name.
    for (const bool replacedThere : {false, true}) {
        test_support::TempDir dir;
        writeByName((dir / "out.mp4").string(), "old");
        ::chmod((dir / "out.mp4").c_str(), 0640);
        {
            // The inner block ends the replacement's life before the folder is listed, so the list
            // also covers what its destructor does.
            platform::FileReplacement file((dir / "out.mp4").string());
            const std::string path = file.newFilePath();
            EXPECT_EQ(fs::path(path).parent_path(), dir.path());
            EXPECT_TRUE(fs::exists(path));
            if (replacedThere) {
                writeByName((dir / "library.tmp").string(), "new");
                // The rename puts a different file under the name than the one newFilePath made.
                // The commit has to take what the name holds at that moment, and the 0640 of the
                // old target has to reach that file too.
                fs::rename(dir / "library.tmp", path);
            } else {
                writeByName(path, "new");
            }
            file.commit();
        }
        EXPECT_EQ(test_support::readBytes(dir / "out.mp4"), (std::vector<std::uint8_t>{'n', 'e', 'w'})) << replacedThere;
        EXPECT_EQ(permissionsOf(dir / "out.mp4"), 0640u) << replacedThere;
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.mp4"}) << replacedThere;
    }
}

// Without a commit the destructor has to remove the new file, even though it was written by name
// and not through the object.
TEST(FileReplacementByName, DroppedBeforeCommitItLeavesTheOldFileAndNothingBeside) {
    test_support::TempDir dir;
    writeByName((dir / "out.mp4").string(), "old");
    {
        platform::FileReplacement file((dir / "out.mp4").string());
        writeByName(file.newFilePath(), "half a vid");
    }
    EXPECT_EQ(test_support::readBytes(dir / "out.mp4"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.mp4"});
}

TEST(FileReplacementByName, ANameThatCannotBeWrittenFailsWhenItIsAskedFor) {
    test_support::TempDir dir;
    fs::create_directory(dir / "folder");
    // Construction stands outside failureOf because it is expected to succeed even for a folder;
    // the refusal comes from newFilePath, and its message gives the target's name, not that of a
    // new file.
    platform::FileReplacement file((dir / "folder").string());
    EXPECT_EQ(test_support::failureOf([&] { file.newFilePath(); }),
              "Cannot create file \"" + (dir / "folder").string() + "\". Is a directory");
}

}  // namespace
