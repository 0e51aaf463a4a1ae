// The command line of moving pictures: the options, and the jobs an output name makes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/batch_job.h"
#include "cli/options.h"

namespace {

using cli::Options;

// One command line tail and the property its parsed options must have; says is the text printed
// when the property does not hold.
struct OptionCase {
    std::vector<std::string> arguments;
    std::function<bool(const Options&)> holds;
    const char* says;
};

// Each row is appended to a base command that names an input and an output. The empty first row
// therefore pins the defaults, and a failing row points at its own option.
TEST(MotionOptions, EachOptionSetsItsValue) {
    const std::vector<std::string> base = {"in.mp4", "-o", "out.png"};
    const OptionCase cases[] = {
        {{},
         [](const Options& o) { return o.videoCodec.empty() && !o.crf && o.preset.empty() && o.audio && !o.steady; },
         "the format's defaults, sound kept, tiles drawn anew"},
        {{"--video-codec", "ffv1"}, [](const Options& o) { return o.videoCodec == "ffv1"; }, "codec"},
        {{"--video-codec=libvpx-vp9"}, [](const Options& o) { return o.videoCodec == "libvpx-vp9"; }, "codec inline"},
        {{"--crf", "0"}, [](const Options& o) { return o.crf == 0; }, "lowest crf"},
        {{"--crf=63"}, [](const Options& o) { return o.crf == 63; }, "highest crf"},
        {{"--preset", "ultrafast"}, [](const Options& o) { return o.preset == "ultrafast"; }, "preset"},
        {{"--no-audio"}, [](const Options& o) { return !o.audio; }, "no audio"},
        {{"--steady"}, [](const Options& o) { return o.steady; }, "steady"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = base;
        // The extra arguments land after the output name, so options are accepted behind it. The
        // output stays out.png even for the codec and crf rows: parsing alone does not refuse them
        // for a still picture.
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_TRUE(c.holds(cli::parseOptions(arguments))) << c.says;
    }
}

TEST(MotionOptions, ValuesThatCannotBeFollowedNameTheOption) {
    // Each text is the beginning of the expected message, so a row may stop early, as the one for
    // 20.5 does before the range. An empty value counts as missing whether it is written inline
    // (--video-codec=) or as an argument of its own (--preset "").
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--crf", "-1"}, "invalid value '-1' for --crf (expected 0..63)"},
        {{"--crf", "64"}, "invalid value '64' for --crf (expected 0..63)"},
        {{"--crf", "20.5"}, "invalid value '20.5' for --crf"},
        {{"--crf"}, "option --crf needs a value"},
        {{"--video-codec="}, "option --video-codec needs a codec name"},
        {{"--preset", ""}, "option --preset needs a preset name"},
        {{"--no-audio=yes"}, "option --no-audio takes no value"},
        {{"--steady=1"}, "option --steady takes no value"},
        {{"--format", "avi2"}, "invalid value 'avi2' for --format (expected jpg|png|ppm|bmp|mp4|mov|mkv|webm|gif|webp)"},
    };
    for (const auto& [extra, message] : cases) {
        std::vector<std::string> arguments = {"in.mp4", "-o", "out.png"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        try {
            cli::parseOptions(arguments);
            // Reached only when parsing did not throw; without it a wrongly accepted value would
            // pass unnoticed.
            ADD_FAILURE() << message << ": taken";
        } catch (const cli::UsageError& error) {
            // Only the first message.size() characters are compared. A shorter error text is no
            // problem for substr from 0, it simply compares unequal.
            EXPECT_EQ(std::string(error.what()).substr(0, message.size()), message);
        }
    }
}

// Parsing and planning run in one go, so a UsageError seen by a caller may come from either step.
std::vector<cli::BatchJob> jobsOf(const std::vector<std::string>& arguments) {
    return cli::planJobs(cli::parseOptions(arguments));
}

TEST(MotionJobs, AFramePatternOutputIsNumberedStillsOfItsExtension) {
    const auto jobs = jobsOf({"clip.mp4", "-o", "frames/%05d.png"});
    // ASSERT rather than EXPECT, because the lines below index jobs[0] and look into its frames,
    // which must exist first.
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_TRUE(jobs[0].frames);
    EXPECT_EQ(jobs[0].frames->nameOf(3), "frames/00003.png");
    EXPECT_EQ(jobs[0].format, cli::outputFormatNamed("png"));
    // An explicit --format wins over the extension in the pattern: the name ends in .png, the
    // stills are BMP.
    const auto named = jobsOf({"clip.mp4", "--format", "bmp", "-o", "f%d.png"});
    EXPECT_EQ(named[0].format, cli::outputFormatNamed("bmp"));
    // A plain name with a percent sign stays a plain name.
    EXPECT_FALSE(jobsOf({"a.jpg", "-o", "100%.png"})[0].frames);
}

// In printf terms %n stores a count through a pointer instead of printing a number, and the second
// pattern asks for two numbers where a frame has one. Both must throw while the jobs are planned.
TEST(MotionJobs, AHostilePatternIsRefusedBeforeAnyWork) {
    EXPECT_THROW(jobsOf({"clip.mp4", "-o", "%n%d.png"}), cli::UsageError);
    EXPECT_THROW(jobsOf({"clip.mp4", "-o", "%d-%d.png"}), cli::UsageError);
}

}  // namespace
