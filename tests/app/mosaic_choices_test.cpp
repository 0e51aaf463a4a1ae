/*
 * Checks how the selected items of three choice groups become mosaic settings, and which values
 * stand in when an index names no item.
 */
#include "app/mosaic_choices.h"

#include <gtest/gtest.h>

namespace {

TEST(MosaicChoices, ItemsChooseTheirValuesAndAnyOtherIndexFallsBack) {
    struct Case {
        int item;
        int symbolSize;
        int brightnessFactor;
        int finalScale;
    };
    const Case cases[] = {
        {0, 4, 1, 1}, {1, 8, 2, 2}, {2, 16, 4, 4}, {-1, 8, 1, 1}, {3, 8, 1, 1}, {-7, 8, 1, 1}, {1000, 8, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The item in one group at a time, the others at an index of their own.
        EXPECT_EQ(app::mosaicSettingsOfItems(c.item, 0, 0).symbolSize, c.symbolSize);
        // The neighbours stand at item 2, which would give 4 here, so for item 0 or 1 a mix-up of
        // the arguments shows as a wrong factor.
        EXPECT_EQ(app::mosaicSettingsOfItems(2, c.item, 2).brightnessFactor, c.brightnessFactor);
        EXPECT_EQ(app::mosaicSettingsOfItems(0, 2, c.item).finalScale, c.finalScale);
    }
}

TEST(MosaicChoices, NoSelectionAnywhereGivesTheInitialChoices) {
    const mosaic::MosaicSettings settings = app::mosaicSettingsOfItems(-1, -1, -1);
    EXPECT_EQ(settings.symbolSize, 8);
    EXPECT_EQ(settings.brightnessFactor, 1);
    EXPECT_EQ(settings.finalScale, 1);
}

}  // namespace
