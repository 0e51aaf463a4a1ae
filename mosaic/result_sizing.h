#pragma once

// How a conversion sizes its result: the source times the final scale, height first,
// then width, by the raster's resize rule, and what that rule leaves in the pixels a
// cell does not draw.

#include <cstdint>

#include "platform/raster.h"

namespace mosaic::detail {

// A side times the final scale, or the system's failure when no raster can have it.
int scaledSide(int side, int finalScale);
bool fitsInt(int side, int finalScale);

// The plain steps: height, then width, by the resize rule.
void resizeResult(platform::Raster& result, int sourceWidth, int sourceHeight, int finalScale);

// What a pixel left undrawn holds: the old raster's pixel in the area the old and the
// new size share, white elsewhere (the resize rule). An empty old raster leaves white.
struct Background {
    const platform::Raster* old = nullptr;

    // Pixels [x0, x1) of result row y, which starts at row.
    void fill(std::uint8_t* row, int y, int x0, int x1) const;
};

}  // namespace mosaic::detail
