// Frames through the pipeline with the mosaic plan against the whole conversion of each
// frame: the same pixels, the tile sets drawn frame after frame from one generator, or
// kept from the first frame.

#include "pipeline/mosaic_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mosaic/conversion.h"
#include "tests/mosaic/mosaic_test_support.h"
#include "tests/support/test_support.h"

namespace {

using platform::Raster;

// Hands out a list of rasters in order, with the index as the time, so that the same pictures can
// also be converted one by one for comparison.
class ListSource : public formats::FrameSource {
public:
    // The list must not be empty: the size of the first frame is taken as that of the whole
    // source.
    explicit ListSource(std::vector<Raster> frames) : frames_(std::move(frames)) {
        info_.width = frames_.front().width();
        info_.height = frames_.front().height();
    }
    const formats::MotionInfo& info() const override { return info_; }
    bool next(formats::MotionFrame& frame) override {
        if (next_ == frames_.size()) return false;
        frame.picture = frames_[next_];
        frame.time = static_cast<std::int64_t>(next_);
        ++next_;
        return true;
    }

private:
    std::vector<Raster> frames_;
    formats::MotionInfo info_;
    std::size_t next_ = 0;
};

class KeepingSink : public formats::FrameSink {
public:
    void write(const formats::MotionFrame& frame) override {
        // A copy of its own: the pipeline draws the next frames into the rasters it gets back.
        Raster copy(platform::PixelLayout::rgb24());
        // A failing ASSERT returns from write without recording the frame, so the list comes out
        // short as well.
        ASSERT_EQ(copy.tryReset(frame.picture.width(), frame.picture.height(), platform::PixelLayout::rgb24()), 0);
        // Copied row by row, three bytes a pixel, so the two rasters need not have the same
        // distance between rows.
        for (int y = 0; y < copy.height(); ++y)
            std::memcpy(copy.scanLine(y), frame.picture.constScanLine(y), static_cast<std::size_t>(copy.width()) * 3);
        frames.push_back(std::move(copy));
    }
    void finish() override {}
    std::vector<Raster> frames;
};

// Compares just the width * 3 bytes of pixels in a row, so what may lie behind them does not
// count. Both rasters must be 24-bit.
bool samePixels(const Raster& a, const Raster& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<std::size_t>(a.width()) * 3) != 0) return false;
    return true;
}

// Runs the sources through the pipeline with a newly seeded generator, so two calls with equal
// arguments start from the same draws. steady selects whether the tiles of the first frame are
// kept.
std::vector<Raster> converted(const std::vector<Raster>& sources, const mosaic::MosaicSettings& settings,
                              const tiles::TileTable& table, std::uint32_t seed, bool steady) {
    platform::Random random;
    random.setSeed(seed);
    pipeline::MosaicFrames frames(settings, sources.front().width(), sources.front().height(), table, random, steady);
    ListSource source(sources);
    KeepingSink sink;
    pipeline::runFramePipeline(source, frames, sink);
    // The move is needed because a member of a local object is not moved on return by itself;
    // without it all the frames would be copied.
    return std::move(sink.frames);
}

TEST(MosaicFrames, EachFrameIsTheWholeConversionWithTheDrawsContinuingFromFrameToFrame) {
    const auto table = mosaic_test::labelledTable();
    for (const mosaic::MosaicSettings settings :
         {mosaic::MosaicSettings{8, 1, 1}, mosaic::MosaicSettings{4, 2, 2}, mosaic::MosaicSettings{16, 4, 4}}) {
        std::vector<Raster> sources;
        // The index serves as the noise seed, so the five pictures differ and a frame that is
        // repeated or swapped would show. 61 by 35 is no multiple of any of the symbol sizes used.
        for (unsigned i = 0; i < 5; ++i) sources.push_back(mosaic_test::noiseRaster(61, 35, i));
        const std::vector<Raster> frames = converted(sources, settings, *table, 1234, false);
        ASSERT_EQ(frames.size(), sources.size());

        // Seeded once, outside the loop: the second whole conversion goes on where the first left
        // the generator, which is what the pipeline has to match. Seeding again for each frame
        // would repeat the first frame's draws.
        platform::Random random;
        random.setSeed(1234);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            platform::RasterGraphic graphic(sources[i]);
            Raster work;
            Raster result(platform::PixelLayout::rgb24());
            mosaic_test::RecordingProgress progress;
            const Raster whole = mosaic::convertToMosaic(settings, &graphic, work, result, *table, random, progress);
            EXPECT_TRUE(samePixels(frames[i], whole))
                << "S " << settings.symbolSize << " F " << settings.finalScale << " frame " << i;
        }
    }
}

TEST(MosaicFrames, SteadyTilesKeepTheFirstFramesChoiceAndFreshOnesChange) {
    const auto table = mosaic_test::labelledTable();
    // Four times the same picture, so a difference between two frames can come only from the
    // choice of tiles.
    const std::vector<Raster> still(4, mosaic_test::noiseRaster(64, 48, 9));
    const mosaic::MosaicSettings settings{8, 1, 1};
    const std::vector<Raster> steady = converted(still, settings, *table, 5, true);
    const std::vector<Raster> fresh = converted(still, settings, *table, 5, false);
    ASSERT_EQ(steady.size(), 4u);
    ASSERT_EQ(fresh.size(), 4u);
    // Both runs start from seed 5, and keeping the tiles can only matter from the second frame on.
    EXPECT_TRUE(samePixels(steady[0], fresh[0])) << "the first frame draws as any frame does";
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(samePixels(steady[i], steady[0])) << "steady frame " << i;
        // Neighbours are compared: drawing on from the generator must change the picture even
        // though the source stands still.
        EXPECT_FALSE(samePixels(fresh[i], fresh[i - 1])) << "fresh frame " << i;
    }
    // The same seed gives the same frames, run after run.
    const std::vector<Raster> again = converted(still, settings, *table, 5, false);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(samePixels(again[i], fresh[i])) << i;
}

// The constructor itself has to throw, with the message of the whole conversion. No source or sink
// exists at that point, so no output could have been begun.
TEST(MosaicFrames, SettingsTheConversionRefusesFailBeforeAnyFrame) {
    const auto table = mosaic_test::labelledTable();
    platform::Random random;
    EXPECT_EQ(test_support::failureOf([&] {
                  pipeline::MosaicFrames(mosaic::MosaicSettings{4, 4, 4}, 10, 10, *table, random, false);
              }),
              "Division by zero");
}

}  // namespace
