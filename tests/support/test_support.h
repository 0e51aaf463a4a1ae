#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/raster.h"

namespace test_support {

std::filesystem::path sourceDir();
// The shared test files beside the checkout; empty when they are not there.
std::filesystem::path testdataDir();

// Bytes of a file (test inputs only; the program's own reading is platform::readWholeFile).
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A fresh folder removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Changes the working directory for the life of the object.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::filesystem::path& path);
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// The message of the failure an action raises, or "(no failure)".
std::string failureOf(const std::function<void()>& action);

// Runs the task in a forked child process and returns the text it returned, or a text
// saying the child ended abnormally (a crash, or its text could not be sent back).
std::string outputOfChild(const std::function<std::string()>& task);

// A 24-bit raster of the given size filled with one colour.
platform::Raster solidRaster(int width, int height, platform::Color color);

}  // namespace test_support

// Skips (visibly) when the shared test files are absent.
#define REQUIRE_TESTDATA()                                                                                                      \
    do {                                                                                                                        \
        if (test_support::testdataDir().empty()) GTEST_SKIP() << "shared test files not found beside the checkout (../shared)"; \
    } while (0)
