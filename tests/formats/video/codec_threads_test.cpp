/*
 * Checks how many codec threads a memory budget allows. A fixed cost per pixel is taken off the
 * budget, and what is left is divided by one thread's cost per pixel and rounded down. The table
 * runs the encoder's and decoder's real constants, then small numbers at the edges.
 */
#include "formats/video/ffmpeg/codec_threads.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace formats::video {
namespace {

struct ThreadCase {
    const char* name;
    std::uint64_t budget;
    CodecMemory memory;
    std::uint64_t pixels;
    int processors;
    // 0 leaves the count to the library: expected when every processor can have a thread, or
    // without pixels. A budget too small for one thread still gives 1.
    int threads;
};

TEST(CodecThreads, AsManyAsTheBudgetHoldsOrTheLibrarysOwnChoice) {
    constexpr std::uint64_t k4K = 3840ull * 2160;
    constexpr std::uint64_t k1080p = 1920ull * 1080;
    // At the edge with 8 processors and 100 bytes a thread, 800 holds 8 and gives 0, while 799
    // holds 7.
    const ThreadCase cases[] = {
        // 4K result: (360 MiB - 19 B x 8.3 Mpx) / (5 B x 8.3 Mpx) = 5.3
        {"encoder at 4K on 15 processors", kEncoderBudget, kEncoderMemory, k4K, 15, 5},
        {"encoder at 1080p: room for every processor", kEncoderBudget, kEncoderMemory, k1080p, 15, 0},
        {"encoder at 4K on 5 processors: one each", kEncoderBudget, kEncoderMemory, k4K, 5, 0},
        {"decoder at 1080p: 64 MiB / 20.7 MB", kDecoderBudget, kDecoderMemory, k1080p, 15, 3},
        {"fixed part alone past the budget: still one thread", 100, {10, 1}, 1000, 8, 1},
        {"a thread past the budget: one", 100, {0, 200}, 1, 8, 1},
        {"exactly a thread a processor", 800, {0, 100}, 1, 8, 0},
        {"one short of a thread a processor", 799, {0, 100}, 1, 8, 7},
        {"no pixels: the library chooses", kEncoderBudget, kEncoderMemory, 0, 15, 0},
        {"a size whose fixed part overflows", kEncoderBudget, kEncoderMemory, UINT64_MAX / 2, 15, 1},
        {"no processor count: as one", 1000, {0, 100}, 1, 0, 0},
    };
    for (const ThreadCase& c : cases)
        EXPECT_EQ(codecThreadsWithin(c.budget, c.memory, c.pixels, c.processors), c.threads) << c.name;
}

}  // namespace
}  // namespace formats::video
