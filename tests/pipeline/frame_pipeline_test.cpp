#include "pipeline/frame_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/worker_pool.h"
#include "tests/support/test_support.h"

namespace {

using formats::MotionFrame;
using formats::MotionInfo;

constexpr int kWidth = 7;
// 37 is 9 * 4 + 1, so the last cell row holds a single row, and a stripe whose row count is not a
// multiple of 4 has to end at row 37.
constexpr int kHeight = 37;  // not a multiple of the cell height

// Frame i is filled with the colour (i, i / 256, 200), shown at 40 * i for 40, or 13 for the last.
class CountingSource : public formats::FrameSource {
public:
    // With failAt at -1 the source does not fail, because given_ starts at 0 and only grows.
    explicit CountingSource(int frames, int failAt = -1) : frames_(frames), failAt_(failAt) {
        info_.width = kWidth;
        info_.height = kHeight;
        info_.frameCount = frames;
    }
    const MotionInfo& info() const override { return info_; }
    bool next(MotionFrame& frame) override {
        // Checked before the end of the frames, so failAt 0 throws on the very first call and the
        // frame is left untouched.
        if (given_ == failAt_) throw platform::Error("Cannot read frame " + std::to_string(given_));
        if (given_ == frames_) return false;
        // Red and green together hold the number, so frames 256 apart still differ: frame 299 gets
        // red 43 and green 1.
        frame.picture = test_support::solidRaster(kWidth, kHeight, platform::rgb(given_ % 256, given_ / 256, 200));
        frame.time = 40 * given_;
        frame.duration = given_ + 1 == frames_ ? 13 : 40;
        ++given_;
        // given_ already includes the frame just made, so with 5 given and 2 taken the source is 3
        // ahead.
        const int ahead = given_ - taken.load();
        // The load and the store are two separate steps. That is enough as long as next is called
        // by one thread at a time, since nothing else writes mostAhead.
        mostAhead = std::max(mostAhead.load(), ahead);
        return true;
    }
    // Reads a plain int, so call it after the pipeline has returned, when next can no longer be
    // running.
    int given() const { return given_; }

    std::atomic<int> taken{0};  // frames the sink has had
    std::atomic<int> mostAhead{0};

private:
    MotionInfo info_;
    const int frames_;
    const int failAt_;
    int given_ = 0;
};

// Twice the width, the cell height 4; each result pixel (x, y) is the source pixel
// (x / 2, y) with its blue turned into the frame's number modulo 256, so a stripe left
// out, drawn twice into the wrong rows, or drawn before startFrame shows.
class DoublingConversion : public pipeline::FrameConversion {
public:
    explicit DoublingConversion(int failAtFrame = -1) : failAtFrame_(failAtFrame) {}
    int resultWidth() const override { return 2 * kWidth; }
    int resultHeight() const override { return kHeight; }
    int cellHeight() const override { return 4; }
    // started is a plain int that drawRows reads, so this call must be over before the stripes of
    // its frame begin, and the next one must wait until they have ended.
    void startFrame() override { ++started; }
    void drawRows(const platform::Raster& source, int firstRow, int rowCount, std::uint8_t* out,
                  std::size_t stride) const override {
        // Stripes have to begin on a cell boundary, and a partial cell row is accepted only at the
        // bottom: first row 36 with a count of 1 passes because 36 + 1 is 37.
        EXPECT_EQ(firstRow % 4, 0);
        EXPECT_TRUE(rowCount % 4 == 0 || firstRow + rowCount == kHeight);
        // The current frame's number is started - 1. With the default of -1 this also throws when
        // rows are drawn before the first startFrame, as started is then still 0.
        if (started - 1 == failAtFrame_) throw platform::Error("Cannot convert");
        for (int y = 0; y < rowCount; ++y) {
            const std::uint8_t* from = source.constScanLine(firstRow + y);
            for (int x = 0; x < 2 * kWidth; ++x) {
                // out points at the stripe's own first row, so y counts from 0 here, while the
                // source row above needs firstRow added.
                std::uint8_t* pixel = out + y * stride + 3 * x;
                pixel[0] = from[3 * (x / 2)];
                pixel[1] = from[3 * (x / 2) + 1];
                pixel[2] = static_cast<std::uint8_t>(started - 1);
            }
        }
        // Atomic because stripes may be drawn on several threads, and mutable because drawRows is
        // const.
        rowsDrawn += rowCount;
    }
    int started = 0;
    mutable std::atomic<int> rowsDrawn{0};

private:
    const int failAtFrame_;
};

// What is kept of a written frame: its times and the verdict on its pixels. The verdict is reached
// inside write, since the raster may be drawn over once write has returned.
struct Written {
    std::int64_t time;
    std::int64_t duration;
    bool rightPixels;
};

class RecordingSink : public formats::FrameSink {
public:
    explicit RecordingSink(CountingSource& source, int failAt = -1, bool slow = false)
        : source_(source), failAt_(failAt), slow_(slow) {}
    void write(const MotionFrame& frame) override {
        // The frames recorded so far give the number of this one, so a frame that is lost or out
        // of order shows as wrong pixels.
        const int index = static_cast<int>(frames.size());
        // Thrown before anything is recorded, so a sink failing at 3 ends with exactly 3 frames.
        if (index == failAt_) throw platform::Error("Cannot write frame " + std::to_string(index));
        // The delay lets the earlier stages run ahead until the queues hold them back; a fast sink
        // might not fill the queues at all.
        if (slow_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        bool right = frame.picture.width() == 2 * kWidth && frame.picture.height() == kHeight;
        // Red and green come from the source's number and blue from the conversion's count, so
        // both have to match the sink's index. Frame 299 must be (43, 1, 43) everywhere.
        for (int y = 0; right && y < kHeight; ++y)
            for (int x = 0; right && x < 2 * kWidth; ++x)
                right = frame.picture.pixel(x, y) == platform::rgb(index % 256, index / 256, index % 256);
        frames.push_back({frame.time, frame.duration, right});
        // A set keeps an address once, so its size is the number of different pixel buffers that
        // came by.
        buffers.insert(frame.picture.constBits());
        // Raised last, so a frame still being written counts as in flight for the source.
        source_.taken.fetch_add(1);
    }
    void finish() override { finished = true; }

    std::vector<Written> frames;
    std::set<const std::uint8_t*> buffers;
    bool finished = false;

private:
    CountingSource& source_;
    const int failAt_;
    const bool slow_;
};

// 300 frames go past 256, so the numbers wrap in red and blue and reach the green byte too.
TEST(FramePipeline, EveryFrameComesConvertedInOrderWithItsTimes) {
    CountingSource source(300);
    DoublingConversion conversion;
    RecordingSink sink(source);
    int told = 0;
    const std::int64_t frames = pipeline::runFramePipeline(source, conversion, sink, {2, [&] { ++told; }});
    EXPECT_EQ(frames, 300);
    EXPECT_EQ(told, 300);
    ASSERT_EQ(sink.frames.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(sink.frames[i].time, 40 * i) << i;
        EXPECT_EQ(sink.frames[i].duration, i == 299 ? 13 : 40) << i;
        EXPECT_TRUE(sink.frames[i].rightPixels) << "frame " << i;
    }
    EXPECT_EQ(conversion.started, 300);
    // 300 * 37 is 11100 rows; a stripe drawn twice with the same pixels would pass the pixel check
    // but not this sum.
    EXPECT_EQ(conversion.rowsDrawn.load(), 300 * kHeight);
    EXPECT_TRUE(sink.finished);
}

TEST(FramePipeline, FramesInFlightAndResultRastersStayBoundedWhateverTheLength) {
    for (const int queued : {1, 2, 4}) {
        CountingSource source(200);
        DoublingConversion conversion;
        RecordingSink sink(source, -1, /*slow=*/true);
        pipeline::runFramePipeline(source, conversion, sink, {queued, {}});
        // Decoded but not yet written: two queues, and one frame in each of the three stages.
        EXPECT_LE(source.mostAhead.load(), 2 * queued + 3) << "queued " << queued;
        // The bound allows for the queued results, one being drawn and one being written: with a
        // queue of 2, at most 4 buffers serve all 200 frames.
        EXPECT_LE(sink.buffers.size(), static_cast<std::size_t>(queued + 2)) << "queued " << queued;
        EXPECT_EQ(sink.frames.size(), 200u);
    }
}

// An index of -1 means that the stage does not fail; each case lets one stage fail and gives the
// message that must come out.
struct FailureCase {
    const char* name;
    int sourceFailsAt;
    int conversionFailsAt;
    int sinkFailsAt;
    const char* message;
};

class FramePipelineFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FramePipelineFailure, TheFirstFailureIsThrownTheOthersStopAndTheSinkIsNotFinished) {
    const FailureCase& failure = GetParam();
    // Far more frames than the bounds below allow, so a source that kept reading after the failure
    // would be noticed.
    constexpr int kFrames = 100000;
    CountingSource source(kFrames, failure.sourceFailsAt);
    DoublingConversion conversion(failure.conversionFailsAt);
    RecordingSink sink(source, failure.sinkFailsAt);
    EXPECT_EQ(test_support::failureOf([&] { pipeline::runFramePipeline(source, conversion, sink, {2, {}}); }), failure.message);
    EXPECT_FALSE(sink.finished);
    // The other two indices are -1, so the maximum is the failing one. With queues of 2 at most 2
    // * 2 + 3 = 7 frames are in flight, and the 8 allowed below leaves one to spare.
    const int failedAt = std::max({failure.sourceFailsAt, failure.conversionFailsAt, failure.sinkFailsAt});
    EXPECT_LE(sink.frames.size(), static_cast<std::size_t>(failedAt));
    // The source was not read to its end after the failure.
    EXPECT_LE(source.given(), failedAt + 8);
}

// The lambda supplies the last part of the test names, which gtest limits to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Stages, FramePipelineFailure,
                         ::testing::Values(FailureCase{"source", 5, -1, -1, "Cannot read frame 5"},
                                           FailureCase{"firstFrame", 0, -1, -1, "Cannot read frame 0"},
                                           FailureCase{"conversion", -1, 7, -1, "Cannot convert"},
                                           FailureCase{"sink", -1, -1, 3, "Cannot write frame 3"}),
                         [](const auto& param) { return std::string(param.param.name); });

// next returns false at once here, so the refusal has to come from the pipeline, and the sink must
// not be finished as if an empty file were a result.
TEST(FramePipeline, ASourceWithoutFramesIsRefused) {
    CountingSource source(0);
    DoublingConversion conversion;
    RecordingSink sink(source);
    EXPECT_EQ(test_support::failureOf([&] { pipeline::runFramePipeline(source, conversion, sink); }), "The file holds no frames");
    EXPECT_FALSE(sink.finished);
}

TEST(DrawFrame, EveryRowIsDrawnOnceForEveryHeight) {
    // Heights around the stripe sizes the shared pool's width leads to; rows wide enough
    // (a cell row of 4 rows is about 240 KB) that a frame is cut into many stripes.
    for (const int height : {1, 3, 4, 5, 63, 64, 65, 1001}) {
        class RowCounter : public pipeline::FrameConversion {
        public:
            // The vector gets its full size here because atomics can be neither copied nor moved,
            // so it could not grow later. The counts start at zero.
            explicit RowCounter(int height) : height_(height), counts_(static_cast<std::size_t>(height)) {}
            int resultWidth() const override { return 20000; }
            int resultHeight() const override { return height_; }
            int cellHeight() const override { return 4; }
            void startFrame() override {}
            void drawRows(const platform::Raster&, int firstRow, int rowCount, std::uint8_t* out,
                          std::size_t stride) const override {
                for (int y = 0; y < rowCount; ++y) {
                    counts_[static_cast<std::size_t>(firstRow + y)].fetch_add(1);
                    // Marks the first two pixels with the row number modulo 256; row 1000 gets
                    // 232. The test reads byte 5, the last one marked.
                    std::fill_n(out + y * stride, 6, static_cast<std::uint8_t>(firstRow + y));
                }
            }
            int count(int row) const { return counts_[static_cast<std::size_t>(row)].load(); }

        private:
            int height_;
            mutable std::vector<std::atomic<int>> counts_;
        };
        RowCounter conversion(height);
        platform::Raster result(platform::PixelLayout::rgb24());
        // The source raster is empty because this conversion does not look at it. The result comes
        // in without a size, and drawFrame has to give it one.
        pipeline::drawFrame(conversion, platform::Raster(), result);
        ASSERT_EQ(result.height(), height);
        for (int y = 0; y < height; ++y) {
            EXPECT_EQ(conversion.count(y), 1) << "height " << height << " row " << y;
            EXPECT_EQ(result.constScanLine(y)[5], static_cast<std::uint8_t>(y)) << "height " << height << " row " << y;
        }
    }
}

TEST(FramePipeline, TheSharedWorkersStayForTheWholeFile) {
    // Starting and ending the workers for every frame costs more than drawing a 1080p frame.
    class WideFrames : public pipeline::FrameConversion {
    public:
        int resultWidth() const override { return 20000; }
        int resultHeight() const override { return 64; }
        int cellHeight() const override { return 4; }
        void startFrame() override {
            // The first frame is left out, as the workers may not have been started before it.
            // Five frames therefore give four samples, each taken after one frame's drawing and
            // before the next.
            if (frames++ > 0) workersBetweenFrames.push_back(platform::sharedWorkerPool().workers());
        }
        void drawRows(const platform::Raster&, int, int, std::uint8_t*, std::size_t) const override {}
        int frames = 0;
        std::vector<int> workersBetweenFrames;
    };
    // Without room for two workers there may be none to keep, so the count would say nothing.
    if (platform::sharedWorkerPool().most() < 2) GTEST_SKIP() << "needs a pool of two workers";
    CountingSource source(5);
    WideFrames conversion;
    // The sink expects pictures of 14 by 37, so it records these wide ones as wrong; this test
    // does not look at that verdict.
    RecordingSink sink(source);
    pipeline::runFramePipeline(source, conversion, sink);
    ASSERT_EQ(conversion.workersBetweenFrames.size(), 4u);
    for (const int workers : conversion.workersBetweenFrames) EXPECT_GT(workers, 0);
}

}  // namespace
