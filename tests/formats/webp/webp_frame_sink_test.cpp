/*
 * Checks the writing of animated WebP by reading the result back through the project's own WebP
 * reader. Generated frames go through written, which collects the sink's pieces in memory, and
 * readBack turns them into frames again; pictures, durations and loop count are then compared. The
 * last test uses the sink that writes to a path, where the file may appear or change only once
 * finish has run.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/webp/webp_frame_sink.h"
#include "formats/webp/webp_frame_source.h"
#include "tests/formats/rgba/frame_fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The defaults suit most tests: times in milliseconds, and a loop count of 0, which in WebP means
// repeating without end.
formats::MotionInfo infoOf(int width, int height, formats::Rational timeBase = {1, 1000}, int loopCount = 0) {
    formats::MotionInfo info;
    info.width = width;
    info.height = height;
    info.timeBase = timeBase;
    info.loopCount = loopCount;
    return info;
}

// Any colours: a pattern that moves each frame, with a patch of many colours.
formats::MotionFrame patternFrame(int width, int height, int index, std::int64_t time, std::int64_t duration) {
    // Neighbouring indexes always give different pictures, so the encoder has no reason to merge
    // them: pixel (0, 0) is (0, 0, 200) for index 0 and (0, 1, 0) for index 1. The casts wrap
    // large values round, as 39 x 9 = 351 becomes 95.
    platform::Raster picture = test_support::solidRaster(width, height, platform::rgb(0, 0, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y,
                             (x + y + index) % 3 == 0
                                 ? platform::rgb(static_cast<std::uint8_t>(x * 9), static_cast<std::uint8_t>(y * 11 + index), 200)
                                 : platform::rgb(0, static_cast<std::uint8_t>((x * 7 + y * 13 + index) % 256), 0));
    return {picture, time, duration};
}

Bytes written(const formats::MotionInfo& info, const std::vector<formats::MotionFrame>& frames) {
    // Declared before the sink, because the sink's callback refers to it and must not outlive it.
    Bytes file;
    const auto sink =
        formats::webp::openWebpSink([&](formats::Bytes piece) { file.insert(file.end(), piece.begin(), piece.end()); }, info);
    for (const formats::MotionFrame& frame : frames) sink->write(frame);
    sink->finish();
    return file;
}

frame_test::Read readBack(const Bytes& file) { return frame_test::readAll(*formats::webp::openWebpFrames(file)); }

// Lossless: every pixel read back as written, whatever its colours, and the plays kept.
TEST(WebpFrameSink, FramesComeBackExactly) {
    for (const int loops : {0, 1, 3}) {
        std::vector<formats::MotionFrame> frames;
        for (int i = 0; i < 5; ++i) frames.push_back(patternFrame(40, 30, i, i * 100, 100));
        const frame_test::Read read = readBack(written(infoOf(40, 30, {1, 1000}, loops), frames));
        frame_test::expectSamePictures(read.frames, frames);
        EXPECT_EQ(read.info.loopCount, loops);
        EXPECT_EQ(frame_test::durations(read), std::vector<std::int64_t>(5, 100));
    }
}

// libwebp's encoder makes one frame of a picture shown twice, for the time of both.
TEST(WebpFrameSink, APictureRepeatedLastsAsLongAsBoth) {
    const formats::MotionFrame first = patternFrame(8, 6, 0, 0, 40);
    const formats::MotionFrame last = patternFrame(8, 6, 1, 80, 40);
    // The middle frame repeats the first picture from 40 to 80 ms, so the two become one frame of
    // 80 ms, and with the last one's 40 the length is still 120.
    const frame_test::Read read = readBack(written(infoOf(8, 6), {first, {first.picture, 40, 40}, last}));
    EXPECT_EQ(frame_test::durations(read), (std::vector<std::int64_t>{80, 40}));
    EXPECT_EQ(read.info.duration, 120);
}

// Times in another base become milliseconds whose sum keeps the length, and no frame is
// one a viewer would stretch.
TEST(WebpFrameSink, DurationsCarryTheirRemainders) {
    struct Case {
        const char* what;
        formats::Rational timeBase;
        std::vector<std::int64_t> durations;
        std::vector<std::int64_t> shown;
    };
    // In the first case a tick is 33.37 ms, so frames end at 33.37, 66.73, 100.1 and 133.47;
    // rounded to 33, 67, 100 and 133 these ends lie 33, 34, 33 and 33 apart. In the third the
    // input lasts 46 ms and three frames are raised to 11, which leaves 46 - 33 = 13 for the last.
    const std::vector<Case> cases = {
        {"NTSC's rate in its own base", {1001, 30000}, {1, 1, 1, 1}, {33, 34, 33, 33}},
        {"hundredths", {1, 100}, {7, 250}, {70, 2500}},
        {"too short to show: at least 11 ms, the rest caught up", {1, 1000}, {2, 2, 2, 40}, {11, 11, 11, 13}},
        {"no duration at all", {1, 1000}, {0, 0}, {11, 11}},
    };
    for (const Case& c : cases) {
        std::vector<formats::MotionFrame> frames;
        // Starting away from zero shows that the first frame's time does not add to any duration.
        std::int64_t time = 500;
        for (std::size_t i = 0; i < c.durations.size(); ++i) {
            // The index changes the picture each time; equal pictures would be merged and the list
            // of durations would come out shorter.
            frames.push_back(patternFrame(4, 3, static_cast<int>(i), time, c.durations[i]));
            time += c.durations[i];
        }
        EXPECT_EQ(frame_test::durations(readBack(written(infoOf(4, 3, c.timeBase), frames))), c.shown) << c.what;
    }
}

TEST(WebpFrameSink, RefusalsComeBeforeAnyFrame) {
    const auto open = [](const formats::MotionInfo& info) {
        return test_support::failureOf([&] { formats::webp::openWebpSink([](formats::Bytes) {}, info); });
    };
    EXPECT_EQ(open(infoOf(0, 5)), "WebP image cannot be written (0 x 5 pixels: the sides of a WebP are 1 to 16383)");
    EXPECT_EQ(open(infoOf(16384, 5)), "WebP image cannot be written (16384 x 5 pixels: the sides of a WebP are 1 to 16383)");
    // The largest side allowed is accepted, one pixel below the refusal above, which pins the
    // limit from both sides.
    EXPECT_EQ(open(infoOf(16383, 1)), "(no failure)");
    EXPECT_EQ(open(infoOf(5, 5, {1, 0})), "WebP image cannot be written (the time base is not positive)");

    const auto sink = formats::webp::openWebpSink([](formats::Bytes) {}, infoOf(4, 3));
    EXPECT_EQ(test_support::failureOf([&] { sink->write(patternFrame(3, 3, 0, 0, 10)); }),
              "WebP image cannot be written (a frame is not of the animation's size)");
    // The refused frame was not counted, so finishing fails as it would for a sink given nothing.
    EXPECT_EQ(test_support::failureOf([&] { sink->finish(); }), "WebP image cannot be written (no frame was given)");
}

TEST(WebpFrameSink, TheFileIsThereOnlyOnceFinished) {
    test_support::TempDir folder;
    const std::string path = (folder / "out.webp").string();
    {
        const auto sink = formats::webp::openWebpSink(path, infoOf(4, 3));
        sink->write(patternFrame(4, 3, 0, 0, 50));
    }
    // A sink destroyed without finish leaves the folder empty, with no partial or temporary file
    // under another name either.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    {
        const auto sink = formats::webp::openWebpSink(path, infoOf(4, 3));
        sink->write(patternFrame(4, 3, 0, 0, 50));
        sink->write(patternFrame(4, 3, 1, 50, 50));
        sink->finish();
    }
    // Kept to compare with after the next sink opens the same path and is abandoned: the earlier
    // file must survive byte for byte.
    const Bytes finished = test_support::readBytes(path);
    EXPECT_EQ(readBack(finished).frames.size(), 2u);
    {
        const auto sink = formats::webp::openWebpSink(path, infoOf(4, 3));
        sink->write(patternFrame(4, 3, 2, 0, 50));
    }
    EXPECT_EQ(test_support::readBytes(path), finished);
}

}  // namespace
