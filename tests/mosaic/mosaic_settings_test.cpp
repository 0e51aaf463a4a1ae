/*
 * Checks the default settings and the two values derived from them, the block size and the level
 * divisor, against a table of expected results.
 */
#include "mosaic/mosaic_settings.h"

#include <gtest/gtest.h>

namespace {

using mosaic::MosaicSettings;

TEST(MosaicSettings, TheInitialValues) {
    const MosaicSettings settings;
    EXPECT_EQ(settings.symbolSize, 8);
    EXPECT_EQ(settings.brightnessFactor, 1);
    EXPECT_EQ(settings.finalScale, 1);
    EXPECT_EQ(settings.blockSize(), 8);
    EXPECT_EQ(settings.levelDivisor(), 192);
}

TEST(MosaicSettings, BlockSizeAndLevelDivisorOfEveryCombination) {
    struct Row {
        int symbolSize;
        int finalScale;
        int blockSize;
        int divisor[3];  // for M = 1, 2, 4
    };
    // The divisor is 3·S·S / (M·F·F) in whole numbers: S=4 with F=4 gives 48/16 = 3, 48/32 = 1 and
    // 48/64 = 0, so the table also holds a combination whose divisor is zero.
    const Row rows[] = {
        {4, 1, 4, {48, 24, 12}},      {4, 2, 2, {12, 6, 3}},     {4, 4, 1, {3, 1, 0}},
        {8, 1, 8, {192, 96, 48}},     {8, 2, 4, {48, 24, 12}},   {8, 4, 2, {12, 6, 3}},
        {16, 1, 16, {768, 384, 192}}, {16, 2, 8, {192, 96, 48}}, {16, 4, 4, {48, 24, 12}},
    };
    for (const Row& row : rows)
        for (int i = 0; i < 3; ++i) {
            // The brightness factor is the second member; 1 << i runs through 1, 2, 4.
            const MosaicSettings settings{row.symbolSize, 1 << i, row.finalScale};
            SCOPED_TRACE(::testing::Message()
                         << "S=" << settings.symbolSize << " F=" << settings.finalScale << " M=" << settings.brightnessFactor);
            EXPECT_EQ(settings.blockSize(), row.blockSize);
            EXPECT_EQ(settings.levelDivisor(), row.divisor[i]);
        }
}

}  // namespace
