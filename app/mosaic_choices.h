#pragma once

#include "mosaic/mosaic_settings.h"

namespace app {

// The conversion's values from the selected item indices of the "Symbol size", "Brightness"
// and "Final size" radio groups: items 0, 1 and 2 give 4, 8, 16; x1, x2, x4; x1, x2, x4.
// No selection (-1) or any other index falls back to 8, x1 and x1.
mosaic::MosaicSettings mosaicSettingsOfItems(int symbolSizeItem, int brightnessItem, int finalSizeItem);

}  // namespace app
