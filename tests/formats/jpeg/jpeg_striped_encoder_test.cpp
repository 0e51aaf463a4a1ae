#include "formats/jpeg/jpeg_striped_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "formats/jpeg/jpeg_encoder.h"
#include "platform/error.h"
#include "platform/raster.h"
#include "platform/worker_pool.h"
#include "tests/formats/jpeg/jpeg_encode_reference.h"
#include "tests/support/test_support.h"

namespace {

enum class Content { Noise, Flat, Gradient };

const char* nameOf(Content content) {
    switch (content) {
    case Content::Noise: return "noise";
    case Content::Flat: return "flat";
    case Content::Gradient: return "gradient";
    }
    return "?";
}

platform::Raster picture(int width, int height, Content content) {
    platform::Raster raster(platform::PixelLayout::rgb24());
    if (raster.tryReset(width, height, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
    std::uint32_t state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            std::uint8_t* pixel = row + 3 * x;
            switch (content) {
            case Content::Noise:
                pixel[0] = static_cast<std::uint8_t>(state);
                pixel[1] = static_cast<std::uint8_t>(state >> 8);
                pixel[2] = static_cast<std::uint8_t>(state >> 16);
                break;
            case Content::Flat:
                pixel[0] = 37;
                pixel[1] = 180;
                pixel[2] = 90;
                break;
            case Content::Gradient:
                pixel[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
                pixel[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
                pixel[2] = static_cast<std::uint8_t>((x + y) & 0xFF);
                break;
            }
        }
    }
    return raster;
}

std::vector<std::uint8_t> striped(const platform::Raster& raster, int quality, formats::jpeg::StripeSettings settings) {
    std::vector<std::uint8_t> file;
    const bool ran = formats::jpeg::encodeInStripes(raster, quality, settings, [&](std::span<const std::uint8_t> bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
    });
    EXPECT_TRUE(ran);
    return file;
}

// What a row filler was asked for, recorded from the workers that call it.
struct FillLog {
    struct Call {
        int firstRow;
        int rowCount;
        std::size_t stride;
    };
    std::mutex mutex;
    std::vector<Call> calls;
    std::set<const std::uint8_t*> buffers;
};

// A filler that copies the rows from a raster, as a conversion would draw them.
formats::jpeg::RowFiller copyingFiller(const platform::Raster& raster, FillLog& log) {
    return [&raster, &log](int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) {
        {
            const std::lock_guard<std::mutex> lock(log.mutex);
            log.calls.push_back({firstRow, rowCount, stride});
            log.buffers.insert(out);
        }
        for (int y = 0; y < rowCount; ++y)
            std::memcpy(out + static_cast<std::size_t>(y) * stride, raster.constScanLine(firstRow + y),
                        static_cast<std::size_t>(raster.width()) * 3);
    };
}

std::vector<std::uint8_t> filled(int width, int height, int quality, formats::jpeg::StripeSettings settings,
                                 const formats::jpeg::RowFiller& fill) {
    std::vector<std::uint8_t> file;
    const bool ran = formats::jpeg::encodeFilledStripes(
        width, height, quality, settings, fill,
        [&](std::span<const std::uint8_t> bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); });
    EXPECT_TRUE(ran);
    return file;
}

// The threads this process has now (/proc/self/status), to show that none outlives a call.
int threadsNow() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// The threads once those that were joined have also left the system's count: it is
// lowered a moment after a join returns. A thread still running never leaves it.
int threadsAfterJoins(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int now = threadsNow();
    while (now != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = threadsNow();
    }
    return now;
}

struct Size {
    int width;
    int height;
};

TEST(StripedJpegEncoder, GivesTheBytesOfOneLibjpegPass) {
    // Sides that are not multiples of 16 leave partial MCUs at the right and the bottom;
    // a single row or column is all edge; 65500 is the widest libjpeg takes.
    const Size sizes[] = {{1, 1}, {40, 1}, {1, 70}, {17, 33}, {100, 16}, {129, 95}, {333, 200}, {65500, 18}};
    const int qualities[] = {1, 50, 80, 100};
    const Content contents[] = {Content::Noise, Content::Flat, Content::Gradient};
    struct Cut {
        int workers;
        int stripeRows;
    };
    const Cut cuts[] = {{1, 16}, {2, 32}, {8, 16}};
    for (const Size& size : sizes)
        for (const Content content : contents) {
            const platform::Raster raster = picture(size.width, size.height, content);
            for (const int quality : qualities) {
                const std::vector<std::uint8_t> reference = jpeg_reference::encode(raster, quality);
                for (const Cut& cut : cuts) {
                    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " + nameOf(content) +
                                 " quality " + std::to_string(quality) + ", " + std::to_string(cut.workers) +
                                 " workers, stripes of " + std::to_string(cut.stripeRows));
                    ASSERT_EQ(striped(raster, quality, {cut.workers, cut.stripeRows, nullptr}), reference);
                }
            }
        }
}

TEST(StripedJpegEncoder, TheEntryPointCutsLargePicturesAndKeepsTheBytes) {
    // Large enough for stripes on every core (one pass where there is a single core).
    for (const Content content : {Content::Noise, Content::Gradient}) {
        SCOPED_TRACE(nameOf(content));
        const platform::Raster raster = picture(1500, 1037, content);
        EXPECT_EQ(formats::jpeg::encodeJpeg(raster, 80), jpeg_reference::encode(raster, 80));
    }
}

TEST(StripedJpegEncoder, TheCallersRoundingModeChangesNothing) {
    // The float DCT rounds as the thread's floating-point settings say; the encoder uses
    // the default ones on every thread and gives the caller's back.
    const platform::Raster small = picture(300, 200, Content::Noise);
    const platform::Raster large = picture(1500, 1037, Content::Noise);
    const std::vector<std::uint8_t> smallReference = jpeg_reference::encode(small, 75);
    const std::vector<std::uint8_t> largeReference = jpeg_reference::encode(large, 75);
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    const bool roundingMatters = jpeg_reference::encode(small, 75) != smallReference;
    const std::vector<std::uint8_t> smallEncoded = formats::jpeg::encodeJpeg(small, 75);
    const std::vector<std::uint8_t> largeEncoded = formats::jpeg::encodeJpeg(large, 75);
    const int roundingAfter = std::fegetround();
    std::fesetround(FE_TONEAREST);
    EXPECT_TRUE(roundingMatters) << "libjpeg's float DCT follows the rounding mode, so this test shows something";
    EXPECT_EQ(smallEncoded, smallReference);
    EXPECT_EQ(largeEncoded, largeReference);
    EXPECT_EQ(roundingAfter, FE_UPWARD);
}

TEST(StripedJpegEncoder, ChoosesNoStripesWhereTheyCannotHelp) {
    struct Case {
        int width;
        int height;
        int cores;
    };
    const Case onePass[] = {{0, 0, 8},      {100, 100, 8},  {700, 700, 1}, {65501, 100, 8},
                            {16, 65501, 8}, {65536, 16, 8}, {4000, 16, 8}};
    for (const Case& c : onePass) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " on " + std::to_string(c.cores));
        EXPECT_EQ(formats::jpeg::chooseStripes(c.width, c.height, c.cores).workers, 0);
    }
    const Case striped[] = {{1000, 1000, 2}, {16000, 12000, 15}, {65500, 65500, 64}, {700, 2000, 4}, {65500, 40, 3}};
    for (const Case& c : striped) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " on " + std::to_string(c.cores));
        const formats::jpeg::StripeSettings settings = formats::jpeg::chooseStripes(c.width, c.height, c.cores);
        const int stripes = (c.height + settings.stripeRows - 1) / std::max(1, settings.stripeRows);
        EXPECT_GE(settings.workers, 2);
        EXPECT_LE(settings.workers, c.cores);
        EXPECT_GT(settings.stripeRows, 0);
        EXPECT_EQ(settings.stripeRows % 16, 0);
        EXPECT_GE(stripes, settings.workers) << "every worker has a stripe";
        EXPECT_LE(static_cast<std::uint64_t>(settings.stripeRows) * static_cast<std::uint64_t>(c.width),
                  std::max<std::uint64_t>(1u << 20, static_cast<std::uint64_t>(c.width) * 16u))
            << "a stripe's coded bits stay small";
    }
}

TEST(StripedJpegEncoder, NoThreadOutlivesTheCallWhateverEndsIt) {
    // Ended by the last piece, by a sink that throws at each piece in turn, and by a
    // picture libjpeg refuses. The stripes are coded and joined on the shared pool's
    // workers, counted at the first piece (while the encode uses them), which end with
    // the only encode using them.
    const platform::Raster raster = picture(1024, 1280, Content::Noise);
    const formats::jpeg::StripeSettings settings{6, 16, nullptr};
    const int threadsBefore = threadsNow();
    ASSERT_GT(threadsBefore, 0);
    int pieces = 0;
    int threadsDuring = 0;
    formats::jpeg::encodeInStripes(raster, 100, settings, [&](std::span<const std::uint8_t>) {
        if (++pieces == 1) threadsDuring = threadsNow();
    });
    EXPECT_EQ(threadsAfterJoins(threadsBefore), threadsBefore);
    EXPECT_GT(threadsDuring, threadsBefore) << "the pool's workers";
    EXPECT_LE(threadsDuring, threadsBefore + platform::sharedWorkerPool().most()) << "never more than the pool's";
    ASSERT_GE(pieces, 3);
    for (int failAt = 1; failAt <= pieces; ++failAt) {
        SCOPED_TRACE("piece " + std::to_string(failAt) + " throws");
        int taken = 0;
        const std::string failure = test_support::failureOf([&] {
            formats::jpeg::encodeInStripes(raster, 100, settings, [&](std::span<const std::uint8_t>) {
                if (++taken == failAt) throw platform::Error("Cannot create file \"x\". No space left on device");
            });
        });
        EXPECT_EQ(failure, "Cannot create file \"x\". No space left on device");
        EXPECT_EQ(threadsAfterJoins(threadsBefore), threadsBefore);
    }
    const platform::Raster tall = picture(16, 65600, Content::Flat);
    EXPECT_EQ(test_support::failureOf([&] { striped(tall, 80, {4, 16, nullptr}); }), "JPEG error #41");
    EXPECT_EQ(threadsAfterJoins(threadsBefore), threadsBefore);
}

// A growth of the coded bits that fails once a chosen number of growths were made, on
// whichever worker thread reaches it.
std::atomic<int> growthsLeft{0};
std::atomic<int> growthsMade{0};
void* failingGrowth(void* block, std::size_t bytes) {
    ++growthsMade;
    if (growthsLeft.fetch_sub(1) <= 0) return nullptr;
    return std::realloc(block, bytes);
}

TEST(StripedJpegEncoder, AStripeThatFailsEndsTheEncodeWithItsCode) {
    // Noise at quality 100 makes every stripe's bits grow several times, so failures
    // strike in the first stripes and in later ones, on several threads at once. The
    // sanitizer build checks that every compressor and buffer is released.
    const platform::Raster raster = picture(1024, 640, Content::Noise);
    const std::vector<std::uint8_t> reference = jpeg_reference::encode(raster, 100);
    const formats::jpeg::StripeSettings settings{4, 16, &failingGrowth};

    growthsLeft = 1 << 30;
    growthsMade = 0;
    ASSERT_EQ(striped(raster, 100, settings), reference);
    const int growths = growthsMade.load();
    ASSERT_GE(growths, 8);

    const int threadsBefore = threadsNow();
    ASSERT_GT(threadsBefore, 0);
    for (int failAt = 0; failAt < growths; failAt += std::max(1, growths / 24)) {
        SCOPED_TRACE("growth " + std::to_string(failAt) + " fails");
        growthsLeft = failAt;
        std::vector<std::uint8_t> received;
        const std::string failure = test_support::failureOf([&] {
            formats::jpeg::encodeInStripes(raster, 100, settings, [&](std::span<const std::uint8_t> bytes) {
                received.insert(received.end(), bytes.begin(), bytes.end());
            });
        });
        EXPECT_EQ(failure, "Out of system resources") << "libjpeg's out-of-memory code, said as everywhere";
        ASSERT_LT(received.size(), reference.size());
        EXPECT_TRUE(std::equal(received.begin(), received.end(), reference.begin()))
            << "what was handed over before the failure is the start of the file";
        EXPECT_EQ(threadsAfterJoins(threadsBefore), threadsBefore) << "every worker and the joining thread have ended";
    }

    // A part of the picture libjpeg refuses fails with libjpeg's own code: every stripe
    // compresses the picture from its first row down, and the first ones are too high.
    const platform::Raster tall = picture(16, 65600, Content::Gradient);
    EXPECT_EQ(test_support::failureOf([&] { striped(tall, 80, {3, 16, nullptr}); }), "JPEG error #41");
    const platform::Raster wide = picture(65501, 16, Content::Flat);
    EXPECT_EQ(test_support::failureOf([&] { striped(wide, 80, {2, 16, nullptr}); }), "JPEG error #41");
    const platform::Raster empty(platform::PixelLayout::rgb24());
    EXPECT_EQ(test_support::failureOf([&] { striped(empty, 80, {2, 16, nullptr}); }), "JPEG error #32");
}

TEST(StripedJpegEncoder, EncodesAtOnceShareThePoolsWorkers) {
    // Four jobs encode at the same time, each asking for four workers, on a pool of three:
    // the pool never has more than its three workers, every file is the one-pass file,
    // and the workers end with the last encode.
    const platform::Raster raster = picture(640, 960, Content::Gradient);
    const std::vector<std::uint8_t> reference = jpeg_reference::encode(raster, 85);
    platform::WorkerPool pool(3);
    const int threadsBefore = threadsNow();
    ASSERT_GT(threadsBefore, 0);
    std::atomic<int> mostWorkers{0};
    std::atomic<int> started{0};
    std::vector<std::vector<std::uint8_t>> files(4);
    std::vector<std::thread> jobs;
    for (std::size_t job = 0; job < files.size(); ++job)
        jobs.emplace_back([&, job] {
            ++started;
            while (started.load() < static_cast<int>(files.size())) std::this_thread::yield();
            formats::jpeg::encodeInStripes(
                raster, 85, {4, 16, nullptr},
                [&](std::span<const std::uint8_t> bytes) {
                    files[job].insert(files[job].end(), bytes.begin(), bytes.end());
                    int seen = mostWorkers.load();
                    const int now = pool.workers();
                    while (now > seen && !mostWorkers.compare_exchange_weak(seen, now)) {}
                },
                pool);
        });
    for (std::thread& job : jobs) job.join();
    for (const auto& file : files) EXPECT_EQ(file, reference);
    EXPECT_GE(mostWorkers.load(), 1) << "the pool worked for the jobs";
    EXPECT_LE(mostWorkers.load(), 3);
    EXPECT_EQ(pool.workers(), 0);
    EXPECT_EQ(threadsAfterJoins(threadsBefore), threadsBefore);
}

TEST(FilledStripes, GiveTheBytesOfTheWholeRasterEncodeAndAskForEachRowOnce) {
    // Partial MCUs at the right and the bottom, a last stripe shorter than the others or
    // shorter than one MCU row, stripes of 48 rows made whole (bands of 12) or 16 rows at a
    // time, and more workers than stripes.
    const Size sizes[] = {{1, 1}, {17, 33}, {129, 95}, {333, 200}, {640, 481}, {65500, 18}};
    const int qualities[] = {1, 80, 100};
    struct Cut {
        int workers;
        int stripeRows;
        int fillRows;  // 0: the default, 16
    };
    const Cut cuts[] = {{1, 16, 0}, {3, 48, 48}, {3, 48, 16}, {8, 32, 0}};
    for (const Size& size : sizes) {
        const platform::Raster raster = picture(size.width, size.height, Content::Noise);
        for (const int quality : qualities) {
            const std::vector<std::uint8_t> reference = jpeg_reference::encode(raster, quality);
            for (const Cut& cut : cuts) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " quality " +
                             std::to_string(quality) + ", " + std::to_string(cut.workers) + " workers, stripes of " +
                             std::to_string(cut.stripeRows) + " made " + std::to_string(cut.fillRows) + " at a time");
                const formats::jpeg::StripeSettings settings{cut.workers, cut.stripeRows, nullptr, cut.fillRows};
                const int made = cut.fillRows > 0 ? cut.fillRows : 16;
                FillLog log;
                ASSERT_EQ(filled(size.width, size.height, quality, settings, copyingFiller(raster, log)), reference);
                EXPECT_EQ(striped(raster, quality, settings), reference);
                std::vector<bool> asked(static_cast<std::size_t>(size.height), false);
                for (const FillLog::Call& call : log.calls) {
                    EXPECT_EQ(call.firstRow % made, 0);
                    EXPECT_EQ(call.rowCount, std::min(made, size.height - call.firstRow));
                    EXPECT_GE(call.stride, static_cast<std::size_t>(size.width) * 3);
                    for (int y = call.firstRow; y < call.firstRow + call.rowCount; ++y) {
                        EXPECT_FALSE(asked[static_cast<std::size_t>(y)]) << "row " << y << " asked for twice";
                        asked[static_cast<std::size_t>(y)] = true;
                    }
                }
                EXPECT_EQ(std::count(asked.begin(), asked.end(), false), 0) << "every row asked for";
            }
        }
    }
}

TEST(FilledStripes, HoldTheStripesUnderWayNotThePicture) {
    // 80 stripes on 4 workers: the rows are made in a buffer a task (at most one task
    // more than the workers, while one of them joins), used again from stripe to stripe.
    const platform::Raster raster = picture(256, 1280, Content::Gradient);
    const formats::jpeg::StripeSettings settings{4, 16, nullptr};
    FillLog log;
    ASSERT_EQ(filled(256, 1280, 75, settings, copyingFiller(raster, log)), jpeg_reference::encode(raster, 75));
    EXPECT_EQ(log.calls.size(), 80u);
    EXPECT_LE(log.buffers.size(), 5u);
}

TEST(FilledStripes, WhatTheFillerThrowsEndsTheEncodeAndReachesTheCaller) {
    // The first, a middle and the last stripe fail; the bytes handed over before are the
    // start of the file, and every worker ends.
    const platform::Raster raster = picture(512, 640, Content::Noise);
    const std::vector<std::uint8_t> reference = jpeg_reference::encode(raster, 90);
    const formats::jpeg::StripeSettings settings{4, 32, nullptr};
    const int threadsBefore = threadsNow();
    ASSERT_GT(threadsBefore, 0);
    for (const int failingRow : {0, 320, 608}) {
        SCOPED_TRACE("the stripe at row " + std::to_string(failingRow) + " fails");
        FillLog log;
        const formats::jpeg::RowFiller copy = copyingFiller(raster, log);
        std::vector<std::uint8_t> received;
        const std::string failure = test_support::failureOf([&] {
            formats::jpeg::encodeFilledStripes(
                512, 640, 90, settings,
                [&](int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) {
                    if (firstRow == failingRow) throw platform::Error("Not enough memory for the tiles");
                    copy(firstRow, rowCount, out, stride);
                },
                [&](std::span<const std::uint8_t> bytes) { received.insert(received.end(), bytes.begin(), bytes.end()); });
        });
        EXPECT_EQ(failure, "Not enough memory for the tiles");
        ASSERT_LT(received.size(), reference.size());
        EXPECT_TRUE(std::equal(received.begin(), received.end(), reference.begin()));
        EXPECT_EQ(threadsAfterJoins(threadsBefore), threadsBefore);
    }
    // A sink that throws while the filler still works ends the encode the same way.
    FillLog log;
    const std::string failure = test_support::failureOf([&] {
        formats::jpeg::encodeFilledStripes(512, 640, 90, settings, copyingFiller(raster, log),
                                           [](std::span<const std::uint8_t>) { throw platform::Error("Disk full"); });
    });
    EXPECT_EQ(failure, "Disk full");
    EXPECT_EQ(threadsAfterJoins(threadsBefore), threadsBefore);
}

TEST(FilledStripes, PicturesLibjpegRefusesFailWithItsCode) {
    const auto nothing = [](int, int, std::uint8_t*, std::size_t) {};
    EXPECT_EQ(test_support::failureOf([&] { filled(16, 65600, 80, {3, 16, nullptr}, nothing); }), "JPEG error #41");
    EXPECT_EQ(test_support::failureOf([&] { filled(65501, 16, 80, {2, 16, nullptr}, nothing); }), "JPEG error #41");
    EXPECT_EQ(test_support::failureOf([&] { filled(0, 0, 80, {2, 16, nullptr}, nothing); }), "JPEG error #32");
}

TEST(FilledStripes, ChooseStripesOfWholeBandsAndMcuRows) {
    struct Case {
        int width;
        int height;
        int cores;
        int bandRows;
    };
    const Case onePass[] = {{0, 0, 8, 8}, {100, 100, 8, 8}, {65501, 100, 8, 16}, {16, 65501, 8, 4}};
    for (const Case& c : onePass) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(formats::jpeg::chooseFilledStripes(c.width, c.height, c.cores, c.bandRows).workers, 0);
    }
    const Case cut[] = {{16000, 12000, 15, 8}, {16000, 12000, 1, 16}, {4000, 3000, 15, 4},
                        {1000, 1000, 2, 12},   {65500, 65500, 64, 8}, {700, 2000, 4, 16}};
    for (const Case& c : cut) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " on " + std::to_string(c.cores) + ", bands of " +
                     std::to_string(c.bandRows));
        const formats::jpeg::StripeSettings settings = formats::jpeg::chooseFilledStripes(c.width, c.height, c.cores, c.bandRows);
        EXPECT_GE(settings.workers, 1) << "never the whole picture, even on one core";
        EXPECT_LE(settings.workers, c.cores);
        ASSERT_GT(settings.stripeRows, 0);
        EXPECT_EQ(settings.stripeRows % 16, 0);
        EXPECT_EQ(settings.stripeRows % c.bandRows, 0);
        const int stripes = (c.height + settings.stripeRows - 1) / settings.stripeRows;
        EXPECT_GE(stripes, settings.workers);
        EXPECT_LE(static_cast<std::uint64_t>(settings.stripeRows) * static_cast<std::uint64_t>(c.width),
                  std::max<std::uint64_t>(1u << 20, static_cast<std::uint64_t>(c.width) * 48u))
            << "a worker holds a small part of the picture";
    }
    EXPECT_THROW(formats::jpeg::chooseFilledStripes(1000, 1000, 4, 0), std::invalid_argument);
    EXPECT_THROW(formats::jpeg::chooseFilledStripes(1000, 1000, 4, 17), std::invalid_argument);
}

}  // namespace
