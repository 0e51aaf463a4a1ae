/*
 * Checks how three item indices, in the order symbol, brightness and scale, become settings and
 * what is derived from them. Each index is resolved independently of the other two. The block size
 * is symbolSize / finalScale, and the level divisor is 3 * blockSize * blockSize /
 * brightnessFactor in whole numbers.
 */
#include "mosaic/mosaic_settings.h"

#include <gtest/gtest.h>

namespace {

using mosaic::MosaicSettings;

TEST(MosaicSettings, ItemsChooseTheirValuesAndAnyOtherIndexFallsBack) {
    struct Case {
        int item;
        int symbolSize;
        int brightnessFactor;
        int finalScale;
    };
    // The fallback equals item 1 for the symbol size (8) but item 0 for brightness and scale (1),
    // so clamping an index into range would give wrong values.
    const Case cases[] = {
        {0, 4, 1, 1}, {1, 8, 2, 2}, {2, 16, 4, 4}, {-1, 8, 1, 1}, {3, 8, 1, 1}, {-7, 8, 1, 1}, {1000, 8, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The item in one group at a time, the others at an index of their own.
        EXPECT_EQ(MosaicSettings::fromItemIndices(c.item, 0, 0).symbolSize, c.symbolSize);
        EXPECT_EQ(MosaicSettings::fromItemIndices(2, c.item, 2).brightnessFactor, c.brightnessFactor);
        EXPECT_EQ(MosaicSettings::fromItemIndices(0, 2, c.item).finalScale, c.finalScale);
    }
}

TEST(MosaicSettings, NoSelectionAnywhereGivesTheInitialChoices) {
    const MosaicSettings settings = MosaicSettings::fromItemIndices(-1, -1, -1);
    EXPECT_EQ(settings.symbolSize, 8);
    EXPECT_EQ(settings.brightnessFactor, 1);
    EXPECT_EQ(settings.finalScale, 1);
    EXPECT_EQ(settings.blockSize(), 8);
    EXPECT_EQ(settings.levelDivisor(), 192);
}

TEST(MosaicSettings, BlockSizeAndLevelDivisorOfEveryCombination) {
    struct Row {
        int symbolItem;
        int scaleItem;
        int blockSize;
        int divisor[3];  // for M = 1, 2, 4
    };
    // For S=16 and F=2 the block is 8 and 3 * 8 * 8 = 192, which M=4 reduces to 48. For S=4 and
    // F=4 the block is 1, so 3 / 2 truncates to 1 and 3 / 4 to 0.
    const Row rows[] = {
        {0, 0, 4, {48, 24, 12}},     {0, 1, 2, {12, 6, 3}},    {0, 2, 1, {3, 1, 0}},
        {1, 0, 8, {192, 96, 48}},    {1, 1, 4, {48, 24, 12}},  {1, 2, 2, {12, 6, 3}},
        {2, 0, 16, {768, 384, 192}}, {2, 1, 8, {192, 96, 48}}, {2, 2, 4, {48, 24, 12}},
    };
    for (const Row& row : rows)
        for (int brightnessItem = 0; brightnessItem < 3; ++brightnessItem) {
            const MosaicSettings settings = MosaicSettings::fromItemIndices(row.symbolItem, brightnessItem, row.scaleItem);
            SCOPED_TRACE(::testing::Message()
                         << "S=" << settings.symbolSize << " F=" << settings.finalScale << " M=" << settings.brightnessFactor);
            EXPECT_EQ(settings.blockSize(), row.blockSize);
            EXPECT_EQ(settings.levelDivisor(), row.divisor[brightnessItem]);
        }
}

}  // namespace
