#pragma once

#include <cstdint>

#include "platform/color.h"
#include "platform/raster.h"

namespace platform {

// Nearest-neighbour scaling of a side of sourceSize pixels onto destSize pixels:
// the source index that destination index destIndex takes. Every drawing that
// scales by nearest neighbour uses this one rule, so that fast forms match it.
inline int nearestSourceIndex(int destIndex, int destSize, int sourceSize) {
    return static_cast<int>(static_cast<std::int64_t>(destIndex) * sourceSize / destSize);
}

// Draws the whole source, scaled by nearest neighbour, into dest of a 24-bit target,
// clipped at the target's edges; colours are copied exactly (colour-table entries
// become their colours). An empty source or rectangle draws nothing.
void drawScaled(Raster& target, Rect dest, const Raster& source);

// Copies the source one to one into the target with its top-left corner at (left, top).
void drawAt(Raster& target, int left, int top, const Raster& source);

}  // namespace platform
