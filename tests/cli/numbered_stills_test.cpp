/*
 * Runs small generated frames through the frame pipeline into numbered still files in a temporary
 * folder, then checks what is left on disk. The source encodes each frame's position in its red
 * level and the conversion copies rows unchanged, so a file's bytes tell which frame it holds.
 * Where the folder is listed, the sink sits in an inner block, so its destructor has run before
 * the listing.
 */
#include "cli/numbered_stills.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "cli/output_format.h"
#include "pipeline/frame_pipeline.h"
#include "platform/error.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Directory iteration has no set order, hence the sort; comparing the whole list also catches
// files that should not be there.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives a fixed number of 3 x 2 frames and can fail on the way. failAt is the number of frames
// handed out before the throw: 4 fails on the fifth call, and -1 never matches.
class SolidFrames : public formats::FrameSource {
public:
    SolidFrames(int frames, int failAt) : frames_(frames), failAt_(failAt) {
        info_.width = 3;
        info_.height = 2;
    }
    const formats::MotionInfo& info() const override { return info_; }
    bool next(formats::MotionFrame& frame) override {
        // Tested before the end, so a failAt equal to the frame count throws instead of ending
        // normally.
        if (given_ == failAt_) throw platform::Error("The file ends early");
        if (given_ == frames_) return false;
        frame.picture = test_support::solidRaster(3, 2, platform::rgb(10 * given_, 0, 0));
        ++given_;
        return true;
    }

private:
    formats::MotionInfo info_;
    int frames_;
    int failAt_;
    int given_ = 0;
};

class Copy : public pipeline::FrameConversion {
public:
    int resultWidth() const override { return 3; }
    int resultHeight() const override { return 2; }
    int cellHeight() const override { return 1; }
    void startFrame() override {}
    void drawRows(const platform::Raster& source, int firstRow, int rowCount, std::uint8_t* out,
                  std::size_t stride) const override {
        // out starts at the first requested row, while the source is addressed from the top of the
        // picture. 9 bytes are 3 pixels of 3 bytes; stride may be larger.
        for (int y = 0; y < rowCount; ++y) std::memcpy(out + y * stride, source.constScanLine(firstRow + y), 9);
    }
};

TEST(NumberedStills, EveryFrameIsAStillUnderItsNumber) {
    test_support::TempDir dir;
    SolidFrames source(3, -1);
    Copy copy;
    {
        cli::NumberedStills stills(*cli::parseFramePattern((dir / "f%03d.ppm").string()), cli::outputFormatNamed("ppm"), 80);
        pipeline::runFramePipeline(source, copy, stills);
        EXPECT_EQ(stills.written(), 3);
    }
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"f001.ppm", "f002.ppm", "f003.ppm"}));
    const auto third = test_support::readBytes(dir / "f003.ppm");
    // Keeps the subtraction below from wrapping. The source counts from 0 and the files from 1, so
    // f003 holds red 10 * 2 = 20.
    ASSERT_GE(third.size(), 3u);
    EXPECT_EQ(third[third.size() - 3], 20);  // the last pixel's red: frame 3's
}

TEST(NumberedStills, AFailureRemovesTheStillsWrittenAndLeavesOtherFiles) {
    test_support::TempDir dir;
    // The name fits the pattern, so clean-up has to go by what this run wrote, not by what
    // matches.
    test_support::writeBytes(dir / "f009.ppm", {1, 2, 3});  // not one of this run's frames
    SolidFrames source(10, 4);
    Copy copy;
    {
        cli::NumberedStills stills(*cli::parseFramePattern((dir / "f%03d.ppm").string()), cli::outputFormatNamed("ppm"), 80);
        EXPECT_EQ(test_support::failureOf([&] { pipeline::runFramePipeline(source, copy, stills); }), "The file ends early");
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"f009.ppm"});
}

TEST(NumberedStills, AFolderThatIsNotThereFailsAtTheFirstFrameWithItsName) {
    test_support::TempDir dir;
    SolidFrames source(2, -1);
    Copy copy;
    // Built outside failureOf: the constructor must accept the missing folder, and the error comes
    // from the pipeline run.
    cli::NumberedStills stills(*cli::parseFramePattern((dir / "missing/%d.ppm").string()), cli::outputFormatNamed("ppm"), 80);
    const std::string message = test_support::failureOf([&] { pipeline::runFramePipeline(source, copy, stills); });
    // rfind from position 0 means "starts with", leaving room for a reason after the name.
    EXPECT_EQ(message.rfind("Cannot create file \"" + (dir / "missing/1.ppm").string() + "\".", 0), 0u) << message;
}

}  // namespace
