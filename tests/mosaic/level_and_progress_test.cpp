/*
 * Holds two numeric helpers to exact results. A level must equal the sample sum divided by the
 * divisor, truncated and capped at 255; a progress position is u * d as a percentage of the width,
 * rounded to the nearest whole number with ties going to the even one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mosaic/brightness_level.h"
#include "mosaic/progress_position.h"

namespace {

TEST(BrightnessLevel, MatchesTruncatingDivisionCappedForEverySumAndDivisor) {
    for (int divisor : {1, 3, 6, 12, 24, 48, 96, 192, 384, 768, 7, 1000}) {
        SCOPED_TRACE(divisor);
        const mosaic::BrightnessLevel level(divisor);
        for (std::uint32_t sum = 0; sum <= mosaic::kMaxSampleSum; ++sum) {
            const std::uint32_t expected = std::min<std::uint32_t>(sum / static_cast<std::uint32_t>(divisor), 255);
            if (static_cast<std::uint32_t>(level.of(sum)) != expected) {
                ADD_FAILURE() << "sum " << sum << " gives " << level.of(sum) << ", not " << expected;
                // One report per divisor is enough; a wrong rule could otherwise add a failure for
                // every later sum.
                break;
            }
        }
    }
}

TEST(ProgressPosition, RoundsHalvesToEven) {
    // 8 wide with d = 1: u / 8 * 100 = 12.5, 37.5, 62.5, 87.5 at the odd columns.
    std::vector<int> positions;
    for (int u = 0; u <= 8; ++u) positions.push_back(mosaic::progressPosition(u, 8, 1));
    EXPECT_EQ(positions, (std::vector<int>{0, 12, 25, 38, 50, 62, 75, 88, 100}));
}

TEST(ProgressPosition, EndsBelowAHundredWhenTheWidthIsNoMultipleOfTheBlock) {
    // Twelve blocks of 8 cover 96 of 100 columns.
    EXPECT_EQ(mosaic::progressPosition(12, 100, 8), 96);
    EXPECT_EQ(mosaic::progressPosition(125, 1001, 8), 100);  // 99.9000999...
    EXPECT_EQ(mosaic::progressPosition(2, 10, 4), 80);
    EXPECT_EQ(mosaic::progressPosition(1, 8, 4), 50);
}

}  // namespace
