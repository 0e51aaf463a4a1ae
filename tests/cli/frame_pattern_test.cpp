#include "cli/frame_pattern.h"

#include <gtest/gtest.h>

#include "cli/options.h"

namespace {

struct PatternCase {
    const char* name;
    bool isPattern;
    const char* first;    // the name of frame 1
    const char* twelfth;  // of frame 12
};

TEST(FramePattern, NamesAndTheirFrames) {
    const PatternCase cases[] = {
        {"frames/%05d.png", true, "frames/00001.png", "frames/00012.png"},
        {"f%d.png", true, "f1.png", "f12.png"},
        {"%d", true, "1", "12"},
        {"f%01d.png", true, "f1.png", "f12.png"},
        {"f%0002d.png", true, "f01.png", "f12.png"},  // more zeros are the same flag
        {"100%%-%03d.png", true, "100%-001.png", "100%-012.png"},
        {"%d%%", true, "1%", "12%"},
        {"a%%d.png", false, "", ""},  // "%%" then "d": a plain name
        {"100%.png", false, "", ""},  // a lone percent sign without a number conversion
        {"shot%s.png", false, "", ""},
        {"plain.png", false, "", ""},
        {"%%%%", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto pattern = cli::parseFramePattern(c.name);
        ASSERT_EQ(pattern.has_value(), c.isPattern) << c.name;
        if (!pattern) continue;
        EXPECT_EQ(pattern->nameOf(1), c.first) << c.name;
        EXPECT_EQ(pattern->nameOf(12), c.twelfth) << c.name;
    }
}

TEST(FramePattern, NumbersWiderThanTheWidthAreWrittenWhole) {
    const auto pattern = cli::parseFramePattern("f%03d.png");
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->nameOf(1234567), "f1234567.png");
    EXPECT_EQ(pattern->nameOf(9223372036854775807), "f9223372036854775807.png");
    const auto widest = cli::parseFramePattern("%020d");
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest->nameOf(7), "00000000000000000007");
}

TEST(FramePattern, PrintfConversionsOtherThanTheNumberAreRefused) {
    const char* hostile[] = {
        "%d%d.png",     // two numbers
        "%05d/%d.png",  //
        "%s%d.png",     // a string conversion beside the number
        "%n%d.png",     // a write through a pointer in printf
        "%5d.png",      // space padding
        "%-5d.png",
        "%+d.png",                      // flags printf would honour
        "%0d.png",                      // a zero flag without a width
        "%021d.png",                    // wider than the widest allowed
        "%099999999999999999999d.png",  // a width that would overflow
        "%ld.png",
        "%lld.png",  // length modifiers
        "%d%.png",   // a lone percent sign beside the number
        "%d%",       //
    };
    for (const char* name : hostile) {
        try {
            cli::parseFramePattern(name);
            ADD_FAILURE() << name << " was taken";
        } catch (const cli::UsageError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(std::string("invalid frame pattern '") + name + "'", 0), 0u)
                << error.what();
        }
    }
}

TEST(FramePattern, ANulInsideAPatternIsRefused) {
    const std::string name("f%d\0.png", 8);
    EXPECT_THROW(cli::parseFramePattern(name), cli::UsageError);
}

}  // namespace
