#pragma once

#include <cstdint>
#include <vector>

#include "platform/color.h"
#include "platform/raster.h"

namespace platform {

// Nearest-neighbour scaling of a side of sourceSize pixels onto destSize pixels:
// the source index that destination index destIndex takes. Every drawing that
// scales by nearest neighbour uses this one rule, so that fast forms match it.
inline int nearestSourceIndex(int destIndex, int destSize, int sourceSize) {
    return static_cast<int>(static_cast<std::int64_t>(destIndex) * sourceSize / destSize);
}

// Where a nearest-neighbour drawing of a source of sourceWidth x sourceHeight into dest
// lands on a target of targetWidth x targetHeight: the target pixels [x0, x1) x [y0, y1)
// inside both, and the source column of each of those columns. Empty when nothing lands.
struct ScaledPlacement {
    ScaledPlacement(Rect dest, int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);

    bool empty() const { return x0 >= x1 || y0 >= y1; }
    int sourceRow(int y) const { return nearestSourceIndex(y - dest.top, dest.height(), sourceHeight); }

    Rect dest;
    int sourceHeight;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    std::vector<int> sourceColumns;  // of target columns x0 .. x1 - 1
};

// Draws the whole source, scaled by nearest neighbour, into dest of a 24-bit target,
// clipped at the target's edges; colours are copied exactly (colour-table entries
// become their colours). An empty source or rectangle draws nothing.
void drawScaled(Raster& target, Rect dest, const Raster& source);

// Copies the source one to one into the target with its top-left corner at (left, top).
void drawAt(Raster& target, int left, int top, const Raster& source);

}  // namespace platform
