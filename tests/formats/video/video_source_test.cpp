#include "formats/video/ffmpeg/video_source.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/video/ffmpeg/axis_turn.h"
#include "platform/error.h"
#include "platform/pixel_buffer.h"
#include "tests/support/test_support.h"

namespace {

using formats::MotionFrame;

std::string fixture(const std::string& name) { return (test_support::sourceDir() / "tests/data/video" / name).string(); }

std::vector<MotionFrame> readAll(formats::FrameSource& source) {
    std::vector<MotionFrame> frames;
    MotionFrame frame;
    while (source.next(frame)) frames.push_back(frame);
    return frames;
}

std::vector<std::uint8_t> rowsOf(const platform::Raster& picture) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < picture.height(); ++y)
        bytes.insert(bytes.end(), picture.constScanLine(y), picture.constScanLine(y) + 3 * picture.width());
    return bytes;
}

// Every container and codec of the fixtures: its size as shown, its frames, and times that
// rise with durations adding up to the length the container declares.
TEST(VideoSource, ReadsEachContainerFrameByFrame) {
    const struct {
        const char* file;
        int width, height;
        std::size_t frames;
        bool audio;
    } cases[] = {
        {"h264_aac.mp4", 64, 48, 10, true}, {"vp9_opus.webm", 64, 48, 10, true}, {"ffv1_rgb.mkv", 40, 30, 6, false},
        {"mpeg4.avi", 32, 24, 4, false},    {"animated.png", 24, 16, 3, false},  {"rotated90.mov", 16, 32, 2, false},
        {"vfr.mov", 32, 24, 4, false},      {"mpeg2.ts", 32, 24, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto source = formats::video::openVideoSource(fixture(c.file));
        const formats::MotionInfo& info = source->info();
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.hasAudio, c.audio);
        EXPECT_GT(info.timeBase.den, 0);
        const std::vector<MotionFrame> frames = readAll(*source);
        ASSERT_EQ(frames.size(), c.frames);
        if (info.frameCount != 0) {
            EXPECT_EQ(info.frameCount, static_cast<std::int64_t>(c.frames));
        }
        std::int64_t shown = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].picture.width(), c.width);
            EXPECT_EQ(frames[i].picture.height(), c.height);
            EXPECT_EQ(frames[i].picture.format(), platform::PixelFormat::Rgb24);
            EXPECT_GT(frames[i].duration, 0);
            if (i > 0) {
                EXPECT_GT(frames[i].time, frames[i - 1].time);
            }
            shown += frames[i].duration;
        }
        // The frames fill the declared length (a sound codec's delay may start the file a little earlier).
        if (info.duration > 0) {
            EXPECT_NEAR(static_cast<double>(shown), static_cast<double>(info.duration), info.duration * 0.02);
        }
        EXPECT_EQ(source->concealedFrames(), 0);
        MotionFrame after;
        EXPECT_FALSE(source->next(after));  // and stays ended
    }
}

// Lossless RGB reads back exactly as FFmpeg's own decode to 24-bit RGB (kept beside it).
TEST(VideoSource, LosslessRgbFramesAreExact) {
    const auto source = formats::video::openVideoSource(fixture("ffv1_rgb.mkv"));
    std::vector<std::uint8_t> all;
    for (const MotionFrame& frame : readAll(*source)) {
        const auto rows = rowsOf(frame.picture);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    EXPECT_EQ(all, test_support::readBytes(fixture("ffv1_rgb.rgb")));
}

// Timestamps and durations as the file gives them, uneven steps included.
TEST(VideoSource, VariableFrameRateKeepsEveryTime) {
    const auto source = formats::video::openVideoSource(fixture("vfr.mov"));
    EXPECT_EQ(source->info().timeBase.num, 1);
    EXPECT_EQ(source->info().timeBase.den, 1000);
    std::vector<std::int64_t> times, durations;
    for (const MotionFrame& frame : readAll(*source)) {
        times.push_back(frame.time);
        durations.push_back(frame.duration);
    }
    EXPECT_EQ(times, (std::vector<std::int64_t>{0, 100, 400, 450}));
    EXPECT_EQ(durations, (std::vector<std::int64_t>{100, 300, 50, 1}));
}

// A clip stored lying down with a display matrix of a quarter turn is read upright: the
// same pixels as the unturned clip, turned a quarter anticlockwise.
TEST(VideoSource, DisplayMatrixTurnsTheFrames) {
    const auto plain = formats::video::openVideoSource(fixture("plain.mov"));
    const auto turned = formats::video::openVideoSource(fixture("rotated90.mov"));
    const auto plainFrames = readAll(*plain);
    const auto turnedFrames = readAll(*turned);
    ASSERT_EQ(plainFrames.size(), turnedFrames.size());
    for (std::size_t i = 0; i < plainFrames.size(); ++i) {
        const platform::Raster& stored = plainFrames[i].picture;
        const platform::Raster& shown = turnedFrames[i].picture;
        ASSERT_EQ(shown.width(), stored.height());
        ASSERT_EQ(shown.height(), stored.width());
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                ASSERT_EQ(shown.pixel(x, y), stored.pixel(stored.width() - 1 - y, x)) << x << "," << y;
    }
}

// Every turn and mirror a display matrix gives, on a 3 x 2 picture of distinct pixels: where
// the stored top-left and top-right pixels are shown.
TEST(AxisTurn, MatricesOfQuarterTurnsAndMirrors) {
    constexpr std::int32_t one = 1 << 16;
    const struct {
        const char* what;
        std::int32_t a, b, c, d;
        int width, height;
        int topLeftX, topLeftY, topRightX, topRightY;
    } cases[] = {
        {"none", one, 0, 0, one, 3, 2, 0, 0, 2, 0},
        {"quarter anticlockwise", 0, -one, one, 0, 2, 3, 0, 2, 0, 0},
        {"quarter clockwise", 0, one, -one, 0, 2, 3, 1, 0, 1, 2},
        {"half", -one, 0, 0, -one, 3, 2, 2, 1, 0, 1},
        {"mirrored left to right", -one, 0, 0, one, 3, 2, 2, 0, 0, 0},
        {"mirrored top to bottom", one, 0, 0, -one, 3, 2, 0, 1, 2, 1},
        {"transposed", 0, one, one, 0, 2, 3, 0, 0, 0, 2},
    };
    platform::Raster stored = test_support::solidRaster(3, 2, platform::kBlack);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) stored.setPixel(x, y, platform::rgb(10 * y + x + 1, 0, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int32_t matrix[9] = {c.a, c.b, 0, c.c, c.d, 0, 0, 0, 1 << 30};
        const auto turn = formats::video::axisTurnOf(matrix);
        ASSERT_TRUE(turn.has_value());
        const platform::Raster shown = formats::video::applyTurn(stored, *turn, UINT64_MAX);
        ASSERT_EQ(shown.width(), c.width);
        ASSERT_EQ(shown.height(), c.height);
        EXPECT_EQ(shown.pixel(c.topLeftX, c.topLeftY), stored.pixel(0, 0));
        EXPECT_EQ(shown.pixel(c.topRightX, c.topRightY), stored.pixel(2, 0));
    }
    // A turn by other angles, or a scale, is not followed.
    const std::int32_t tilted[9] = {46341, -46341, 0, 46341, 46341, 0, 0, 0, 1 << 30};
    const std::int32_t scaled[9] = {2 * one, 0, 0, 0, 2 * one, 0, 0, 0, 1 << 30};
    EXPECT_FALSE(formats::video::axisTurnOf(tilted).has_value());
    EXPECT_FALSE(formats::video::axisTurnOf(scaled).has_value());
}

// An animated PNG's frames are its canvas after each frame, alpha laid over white.
TEST(VideoSource, AnimatedPngFramesDiffer) {
    const auto source = formats::video::openVideoSource(fixture("animated.png"));
    const auto frames = readAll(*source);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_NE(rowsOf(frames[0].picture), rowsOf(frames[1].picture));
}

// What reading a file costs when it is hostile: its message (or its frames), in a process of
// its own, with the resident growth it caused in megabytes.
struct Outcome {
    std::string message;
    long growthMegabytes = 0;
};

Outcome readInChild(const std::vector<std::uint8_t>& bytes, std::uint64_t maxPixels = formats::rgba::kNoPixelLimit) {
    const std::string text = test_support::outputOfChild([&] {
        const std::size_t before = platform::residentBytes();
        std::string message;
        try {
            const auto source = formats::video::openVideoBytes(bytes, maxPixels);
            message = std::to_string(readAll(*source).size()) + " frames";
            if (source->concealedFrames() != 0) message += ", " + std::to_string(source->concealedFrames()) + " concealed";
        } catch (const platform::Error& error) {
            message = error.message();
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long growth = (usage.ru_maxrss * 1024L - static_cast<long>(before)) >> 20;
        return std::to_string(growth) + "|" + message;
    });
    const auto bar = text.find('|');
    if (bar == std::string::npos) return {text, -1};
    return {text.substr(bar + 1), std::stol(text.substr(0, bar))};
}

// Files cut short anywhere: a message or the frames before the cut, never a crash or a hang,
// and no memory the bytes did not bring.
TEST(VideoSource, TruncatedFilesOfEachContainer) {
    for (const char* file :
         {"h264_aac.mp4", "vp9_opus.webm", "ffv1_rgb.mkv", "mpeg4.avi", "animated.png", "vfr.mov", "mpeg2.ts"}) {
        const auto whole = test_support::readBytes(fixture(file));
        for (const double part : {0.02, 0.3, 0.6, 0.95}) {
            SCOPED_TRACE(std::string(file) + " cut at " + std::to_string(part));
            const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * part));
            const Outcome outcome = readInChild(cut);
            EXPECT_TRUE(outcome.message.starts_with("Video file is not valid (") ||
                        outcome.message.find(" frames") != std::string::npos)
                << outcome.message;
            EXPECT_GE(outcome.growthMegabytes, 0) << outcome.message;
            EXPECT_LT(outcome.growthMegabytes, 64) << outcome.message;
        }
    }
}

// Bytes overwritten in the middle of each file: the decoder conceals or refuses, the reader goes on.
TEST(VideoSource, CorruptedFilesOfEachContainer) {
    for (const char* file : {"h264_aac.mp4", "vp9_opus.webm", "ffv1_rgb.mkv", "mpeg4.avi", "animated.png", "mpeg2.ts"}) {
        SCOPED_TRACE(file);
        auto bytes = test_support::readBytes(fixture(file));
        for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 200 && i < bytes.size(); i += 3) bytes[i] ^= 0x5A;
        const Outcome outcome = readInChild(bytes);
        EXPECT_TRUE(outcome.message.starts_with("Video file is not valid (") ||
                    outcome.message.find(" frames") != std::string::npos)
            << outcome.message;
        EXPECT_LT(outcome.growthMegabytes, 64) << outcome.message;
    }
    // Damage inside an H.264 picture is drawn over by the decoder, and counted.
    auto damaged = test_support::readBytes(fixture("h264_aac.mp4"));
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 200; i += 3) damaged[i] ^= 0x5A;
    EXPECT_EQ(readInChild(damaged).message, "10 frames, 1 concealed");
}

// An AVI header declaring a picture of absurd sides with a few bytes: refused before
// decoding, or bounded by the pixel limit.
TEST(VideoSource, AbsurdDeclaredSizes) {
    const auto whole = test_support::readBytes(fixture("ffv1.avi"));
    const auto declare = [&](std::uint32_t width, std::uint32_t height) {
        auto bytes = whole;
        const auto at = std::search(bytes.begin(), bytes.end(), std::begin("strf"), std::end("strf") - 1) - bytes.begin();
        std::memcpy(bytes.data() + at + 12, &width, 4);
        std::memcpy(bytes.data() + at + 16, &height, 4);
        return bytes;
    };
    EXPECT_EQ(readInChild(declare(100000, 100000)).message, "Video file is too large (100000 x 100000 pixels)");
    EXPECT_EQ(readInChild(declare(40, 30), 1000).message, "Video file is too large (40 x 30 pixels)");
    const Outcome large = readInChild(declare(16000, 16000), std::uint64_t{1} << 24);
    EXPECT_EQ(large.message, "Video file is too large (16000 x 16000 pixels)");
    EXPECT_EQ(readInChild(declare(40, 30)).message, "3 frames");
    const Outcome unlimited = readInChild(declare(16000, 16000));
    // Within the libraries' limits and none of ours: the decoder finds the data too short for it.
    EXPECT_TRUE(unlimited.message.starts_with("Video file is not valid (")) << unlimited.message;
    EXPECT_LT(unlimited.growthMegabytes, 64);
}

// A fuzz finding: an MPEG-2 stream whose colour matrix code (47) no colour space has; the
// frames are read with the usual matrix.
TEST(VideoSource, UnknownColourCodesReadWithTheUsualMatrix) {
    const auto source = formats::video::openVideoSource(fixture("fuzz-colorspace-47.ts"));
    MotionFrame frame;
    std::size_t frames = 0;
    while (source->next(frame)) ++frames;
    EXPECT_GT(frames, 0u);
}

TEST(VideoSource, FilesThatAreNotVideos) {
    EXPECT_EQ(test_support::failureOf([] { formats::video::openVideoSource(fixture("missing.mp4")); }),
              "Video file is not valid (No such file or directory)");
    const std::vector<std::uint8_t> text(300, 'x');
    EXPECT_EQ(test_support::failureOf([&] { formats::video::openVideoBytes(text); }),
              "Video file is not valid (Invalid data found when processing input)");
    EXPECT_EQ(test_support::failureOf([] { formats::video::openVideoSource(fixture("sound.m4a")); }),
              "Video file is not valid (the file holds no video stream)");
}

// A stop asked for ends the read with its own message.
TEST(VideoSource, StopsWhenAsked) {
    const auto source = formats::video::openVideoSource(fixture("h264_aac.mp4"));
    MotionFrame frame;
    ASSERT_TRUE(source->next(frame));
    formats::requestMotionStop();
    EXPECT_EQ(test_support::failureOf([&] { source->next(frame); }), "Interrupted");
    formats::clearMotionStop();
    EXPECT_EQ(test_support::failureOf([&] { formats::video::openVideoSource(fixture("h264_aac.mp4")); }), "(no failure)");
}

}  // namespace
