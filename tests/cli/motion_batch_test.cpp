// Moving pictures through the built quorvex-batch.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/bmp/bmp_writer.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int exitStatus = -1;
    std::string err;
};

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class MotionBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Raster picture = test_support::solidRaster(48, 32, platform::kBlack);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) picture.setPixel(x, y, platform::rgb(x * 5, y * 8, 90));
        test_support::writeBytes(dir_ / "still.bmp", formats::bmp::encodeBmp24(picture));
    }

    RunResult run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--sheets", (test_support::sourceDir() / "assets").string()});
        std::string command = "cd " + quoted(dir_.path().string()) + " && " +
                              quoted((fs::path(QUORVEX_BINARY_DIR) / "cli" / "quorvex-batch").string());
        for (const auto& argument : arguments) command += " " + quoted(argument);
        command += " >/dev/null 2>" + quoted((dir_ / ".stderr").string()) + " </dev/null";
        const int status = std::system(command.c_str());
        RunResult result;
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const auto err = test_support::readBytes(dir_ / ".stderr");
        result.err.assign(err.begin(), err.end());
        fs::remove(dir_ / ".stderr");
        return result;
    }

    test_support::TempDir dir_;
};

TEST_F(MotionBatchTest, AStillWrittenToNumberedStillsIsOneFrameTheStillsMosaic) {
    fs::create_directory(dir_ / "frames");
    const RunResult pattern = run({"--seed", "3", "still.bmp", "-o", "frames/%04d.ppm"});
    ASSERT_EQ(pattern.exitStatus, 0) << pattern.err;
    ASSERT_EQ(run({"--seed", "3", "still.bmp", "-o", "single.ppm"}).exitStatus, 0);
    EXPECT_EQ(namesIn(dir_ / "frames"), std::vector<std::string>{"0001.ppm"});
    EXPECT_EQ(test_support::readBytes(dir_ / "frames/0001.ppm"), test_support::readBytes(dir_ / "single.ppm"));
}

TEST_F(MotionBatchTest, CommandLinesThatCannotBeFollowedAreRefusedBeforeAnyWork) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"still.bmp", "-o", "f%s%d.png"}, "invalid frame pattern 'f%s%d.png'"},
        {{"still.bmp", "-o", "f%d%d.png"}, "invalid frame pattern 'f%d%d.png': it holds more than one frame number"},
        {{"still.bmp", "-o", "f%5d.png"}, "invalid frame pattern 'f%5d.png'"},
        {{"still.bmp", "--crf", "99", "-o", "x.png"}, "invalid value '99' for --crf (expected 0..63)"},
    };
    for (const auto& c : cases) {
        const RunResult refused = run(c.arguments);
        EXPECT_EQ(refused.exitStatus, 2) << c.message;
        EXPECT_EQ(refused.err.rfind(std::string("quorvex-batch: ") + c.message, 0), 0u) << refused.err;
    }
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"still.bmp"});
}

TEST_F(MotionBatchTest, AFramePatternIntoAMissingFolderFailsAndLeavesNothing) {
    const RunResult failed = run({"still.bmp", "-o", "nowhere/%d.png"});
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(failed.err.rfind("still.bmp: Cannot create file \"" + (dir_ / "nowhere/1.png").string() + "\".", 0), 0u)
        << failed.err;
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"still.bmp"});
}

}  // namespace
