/*
 * Drains a FrameSource into memory and checks the result against expected pixels. readAll comes
 * first; its Read then goes to durations for the timing or to expectFramesOfStack, which divides
 * the BMP into frames by the source's declared height. A fatal gtest assertion ends only the
 * helper it stands in, so the caller carries on after a failure.
 */
#pragma once

// For the tests of the animation formats: every frame of a source read out, and compared
// with the frames of a fixture's BMP, which holds them stacked top to bottom
// (tests/data/<format>/make_animations.sh).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "formats/entry/motion.h"
#include "platform/raster.h"
#include "tests/formats/rgba/reader_fixtures.h"

namespace frame_test {

struct Read {
    formats::MotionInfo info;
    std::vector<formats::MotionFrame> frames;
};

inline Read readAll(formats::FrameSource& source) {
    Read read{source.info(), {}};
    // The same object is handed to next on each call, so push_back has to store a copy before the
    // following one.
    formats::MotionFrame frame;
    while (source.next(frame)) read.frames.push_back(frame);
    return read;
}

inline std::vector<std::int64_t> durations(const Read& read) {
    std::vector<std::int64_t> out;
    for (const formats::MotionFrame& frame : read.frames) out.push_back(frame.duration);
    return out;
}

// Frame `index` of a stack of frames `height` rows each.
inline void expectFrameOfStack(const platform::Raster& actual, const platform::Raster& stack, int index, int height,
                               const std::string& name) {
    ASSERT_EQ(actual.width(), stack.width()) << name;
    ASSERT_EQ(actual.height(), height) << name;
    ASSERT_EQ(actual.format(), platform::PixelFormat::Rgb24) << name;
    // Row y of the frame lies at y + index * height in the stack: with 20 rows a frame, row 3 of
    // frame 2 is stack row 43.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < stack.width(); ++x)
            ASSERT_EQ(actual.pixel(x, y), stack.pixel(x, y + index * height))
                << name << " frame " << index << " at " << x << "," << y;
}

inline void expectFramesOfStack(const Read& read, const std::filesystem::path& bmp, const std::string& name) {
    const platform::Raster stack = formats::bmp::readBmpFile(bmp.string());
    // The height is a divisor below, so zero has to stop here. A stack of 60 rows with frames of
    // 20 then asks for exactly 3 frames.
    ASSERT_GT(read.info.height, 0) << name;
    ASSERT_EQ(static_cast<int>(read.frames.size()), stack.height() / read.info.height) << name;
    for (std::size_t i = 0; i < read.frames.size(); ++i)
        expectFrameOfStack(read.frames[i].picture, stack, static_cast<int>(i), read.info.height, name);
}

inline void expectSamePictures(const std::vector<formats::MotionFrame>& actual,
                               const std::vector<formats::MotionFrame>& expected) {
    // Only the pictures are compared, not the durations. Equal counts come first because the loop
    // indexes both lists by the size of one.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        reader_test::expectSamePixels(actual[i].picture, expected[i].picture, "frame " + std::to_string(i));
}

}  // namespace frame_test
