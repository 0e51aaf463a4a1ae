#include <gtest/gtest.h>

#include <filesystem>

#include "formats/gif/gif_frame_sink.h"
#include "formats/gif/gif_frame_source.h"
#include "tests/formats/rgba/frame_fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

formats::MotionInfo infoOf(int width, int height, formats::Rational timeBase = {1, 1000}, int loopCount = 0) {
    formats::MotionInfo info;
    info.width = width;
    info.height = height;
    info.timeBase = timeBase;
    info.loopCount = loopCount;
    return info;
}

// Frames of a mosaic's colours: black and green levels, a pattern that moves each frame.
formats::MotionFrame mosaicFrame(int width, int height, int index, std::int64_t time, std::int64_t duration) {
    platform::Raster picture = test_support::solidRaster(width, height, platform::rgb(0, 0, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x + y + index) % 3 != 0)
                picture.setPixel(x, y, platform::rgb(0, static_cast<std::uint8_t>((x * 7 + y * 13 + index) % 256), 0));
    return {picture, time, duration};
}

Bytes written(const formats::MotionInfo& info, const std::vector<formats::MotionFrame>& frames) {
    Bytes file;
    const auto sink =
        formats::gif::openGifSink([&](formats::Bytes piece) { file.insert(file.end(), piece.begin(), piece.end()); }, info);
    for (const formats::MotionFrame& frame : frames) sink->write(frame);
    sink->finish();
    return file;
}

frame_test::Read readBack(const Bytes& file) {
    const auto source = formats::gif::openGifFrames(file);
    return frame_test::readAll(*source);
}

// The standard sheets' colours (256 green levels and black): every pixel read back as
// written, an unchanged frame kept as a frame of its own, the plays kept.
TEST(GifFrameSink, MosaicColoursComeBackExactly) {
    for (const int loops : {0, 1, 2, 7}) {
        std::vector<formats::MotionFrame> frames;
        for (int i = 0; i < 5; ++i) frames.push_back(mosaicFrame(40, 30, i, i * 100, 100));
        frames.push_back({frames.back().picture, 500, 100});  // the same picture again
        frames.push_back(mosaicFrame(40, 30, 9, 600, 100));
        const frame_test::Read read = readBack(written(infoOf(40, 30, {1, 1000}, loops), frames));
        frame_test::expectSamePictures(read.frames, frames);
        EXPECT_EQ(read.info.loopCount, loops);
        EXPECT_EQ(frame_test::durations(read), std::vector<std::int64_t>(7, 10));
    }
}

// A picture of `colours` grey-blue colours, one a pixel from the top left, the rest black.
platform::Raster colourCount(int width, int height, int colours, int first = 0) {
    platform::Raster picture = test_support::solidRaster(width, height, platform::rgb(0, 0, 0));
    for (int i = 0; i < colours - 1; ++i)
        picture.setPixel(i % width, i / width, platform::rgb(static_cast<std::uint8_t>(first + i), 7, 255));
    return picture;
}

// The pixels a frame leaves as they were are written as an index its changed pixels do
// not use, transparent for that frame; every pixel stays exact, with a full table too, and
// when the changes use every index.
TEST(GifFrameSink, UnchangedPixelsComeBackExactly) {
    const int width = 20, height = 16;
    const platform::Raster few = colourCount(width, height, 200);
    platform::Raster scattered = few;
    for (const auto& [x, y] : {std::pair{1, 1}, {19, 15}, {7, 12}}) scattered.setPixel(x, y, platform::rgb(0, 7, 255));
    const platform::Raster full = colourCount(width, height, 256);
    platform::Raster everyIndex = full;  // the first 256 pixels' colours turned by one; the rest as before
    for (int i = 0; i < 256; ++i)
        everyIndex.setPixel(i % width, i / width, full.pixel((i + 1) % 256 % width, (i + 1) % 256 / width));
    platform::Raster scatteredFull = full;
    scatteredFull.setPixel(3, 3, platform::rgb(0, 0, 0));
    scatteredFull.setPixel(18, 14, platform::rgb(2, 7, 255));
    struct Case {
        const char* what;
        std::vector<platform::Raster> pictures;
    };
    const std::vector<Case> cases = {
        {"a few pixels changed", {few, scattered, few}},
        {"a table of 256 colours, a few changed", {full, scatteredFull, full}},
        {"changes using every index", {full, everyIndex, full}},
        {"a picture shown again", {few, few, scattered, few}},
    };
    for (const Case& c : cases) {
        std::vector<formats::MotionFrame> frames;
        for (std::size_t i = 0; i < c.pictures.size(); ++i)
            frames.push_back({c.pictures[i], static_cast<std::int64_t>(i) * 50, 50});
        SCOPED_TRACE(c.what);
        frame_test::expectSamePictures(readBack(written(infoOf(width, height), frames)).frames, frames);
    }
}

// Durations in another time base become hundredths whose sum keeps the length: each
// frame ends where its own end rounds to, and no delay is one a viewer would stretch.
TEST(GifFrameSink, DelaysCarryTheirRemainders) {
    struct Case {
        const char* what;
        formats::Rational timeBase;
        std::vector<std::int64_t> durations;
        std::vector<std::int64_t> delays;
    };
    const std::vector<Case> cases = {
        {"30 frames a second in milliseconds", {1, 1000}, {33, 33, 34, 33, 33, 34}, {3, 4, 3, 3, 4, 3}},
        {"NTSC's rate in its own base", {1001, 30000}, {1, 1, 1, 1}, {3, 4, 3, 3}},
        {"hundredths as they are", {1, 100}, {7, 250, 3}, {7, 250, 3}},
        {"too short to show: at least 2, the rest caught up", {1, 1000}, {5, 5, 5, 5, 60}, {2, 2, 2, 2, 2}},
        {"60 a second cannot be shown, so it runs slower", {1, 60}, {1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}},
        {"no duration at all", {1, 1000}, {0, 0}, {2, 2}},
        {"longer than a delay holds: the rest carried on", {1, 1}, {1000, 1}, {65535, 34565}},
    };
    for (const Case& c : cases) {
        std::vector<formats::MotionFrame> frames;
        std::int64_t time = 1000;  // the first frame's time is where the file starts
        for (std::size_t i = 0; i < c.durations.size(); ++i) {
            frames.push_back(mosaicFrame(4, 3, static_cast<int>(i), time, c.durations[i]));
            time += c.durations[i];
        }
        const frame_test::Read read = readBack(written(infoOf(4, 3, c.timeBase), frames));
        EXPECT_EQ(frame_test::durations(read), c.delays) << c.what;
    }
}

double difference(const platform::Raster& a, const platform::Raster& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const platform::Color p = a.pixel(x, y), q = b.pixel(x, y);
            for (int shift = 0; shift < 24; shift += 8)
                sum += std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF));
        }
    return sum / (a.width() * a.height() * 3.0);
}

// Past 256 colours the frames already written stay exact, and the later ones come close.
TEST(GifFrameSink, MoreThan256ColoursAreReducedFromThatFrameOn) {
    const int width = 64, height = 48;
    platform::Raster gradient = test_support::solidRaster(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            gradient.setPixel(x, y,
                              platform::rgb(static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 5),
                                            static_cast<std::uint8_t>(255 - x * 2)));
    platform::Raster shifted = gradient;
    for (int x = 0; x < width; ++x) shifted.setPixel(x, 10, platform::rgb(255, 255, 255));
    const std::vector<formats::MotionFrame> frames = {
        mosaicFrame(width, height, 0, 0, 40), {gradient, 40, 40}, {shifted, 80, 40}};
    const frame_test::Read read = readBack(written(infoOf(width, height), frames));
    ASSERT_EQ(read.frames.size(), 3u);
    reader_test::expectSamePixels(read.frames[0].picture, frames[0].picture, "the frame within 256 colours");
    // No dither: 3072 colours of a smooth ramp in 256 boxes; a wrong table is off by tens.
    EXPECT_LT(difference(read.frames[1].picture, gradient), 8.0) << "mean difference a channel";
    EXPECT_LT(difference(read.frames[2].picture, shifted), 8.0) << "mean difference a channel";
    EXPECT_EQ(read.frames[2].picture.pixel(5, 10), platform::rgb(255, 255, 255));
}

TEST(GifFrameSink, RefusalsComeBeforeAnyFrame) {
    const auto open = [](const formats::MotionInfo& info) {
        return test_support::failureOf([&] { formats::gif::openGifSink([](formats::Bytes) {}, info); });
    };
    EXPECT_EQ(open(infoOf(0, 5)), "GIF image cannot be written (0 x 5 pixels: the sides of a GIF are 1 to 65535)");
    EXPECT_EQ(open(infoOf(65536, 5)), "GIF image cannot be written (65536 x 5 pixels: the sides of a GIF are 1 to 65535)");
    EXPECT_EQ(open(infoOf(65535, 1)), "(no failure)");
    EXPECT_EQ(open(infoOf(5, 5, {0, 1})), "GIF image cannot be written (the time base is not positive)");

    const auto sink = formats::gif::openGifSink([](formats::Bytes) {}, infoOf(4, 3));
    EXPECT_EQ(test_support::failureOf([&] { sink->write(mosaicFrame(3, 3, 0, 0, 10)); }),
              "GIF image cannot be written (a frame is not of the animation's size)");
    EXPECT_EQ(test_support::failureOf([&] { sink->finish(); }), "GIF image cannot be written (no frame was given)");
}

// Only finish() leaves a file; a sink given up leaves an existing file as it was.
TEST(GifFrameSink, TheFileIsThereOnlyOnceFinished) {
    test_support::TempDir folder;
    const std::string path = (folder / "out.gif").string();
    {
        const auto sink = formats::gif::openGifSink(path, infoOf(4, 3));
        sink->write(mosaicFrame(4, 3, 0, 0, 50));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "nothing beside it";
    {
        const auto sink = formats::gif::openGifSink(path, infoOf(4, 3));
        sink->write(mosaicFrame(4, 3, 0, 0, 50));
        sink->write(mosaicFrame(4, 3, 1, 50, 50));
        sink->finish();
    }
    const Bytes finished = test_support::readBytes(path);
    EXPECT_EQ(readBack(finished).frames.size(), 2u);
    {
        const auto sink = formats::gif::openGifSink(path, infoOf(4, 3));
        sink->write(mosaicFrame(4, 3, 2, 0, 50));
    }
    EXPECT_EQ(test_support::readBytes(path), finished);
}

}  // namespace
