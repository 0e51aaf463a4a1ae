/*
 * Each radio group's index goes through one shared lookup on its own, so an unselected group never
 * disturbs the other two settings.
 */
#include "app/mosaic_choices.h"

namespace app {
namespace {

int choose(int item, int item0, int item1, int item2, int fallback) {
    switch (item) {
    case 0: return item0;
    case 1: return item1;
    case 2: return item2;
    default: return fallback;
    }
}

}  // namespace

mosaic::MosaicSettings mosaicSettingsOfItems(int symbolSizeItem, int brightnessItem, int finalSizeItem) {
    mosaic::MosaicSettings settings;
    // The fallback 8 equals item 1, not item 0 as in the two calls below: index -1 gives 8, index
    // 0 gives 4.
    settings.symbolSize = choose(symbolSizeItem, 4, 8, 16, 8);
    settings.brightnessFactor = choose(brightnessItem, 1, 2, 4, 1);
    settings.finalScale = choose(finalSizeItem, 1, 2, 4, 1);
    return settings;
}

}  // namespace app
