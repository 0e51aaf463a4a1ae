#pragma once

// A display matrix that turns a picture by quarters and mirrors it, applied to the pixels.

#include <cstdint>
#include <optional>

#include "platform/raster.h"

namespace formats::video {

// The upper-left 2 x 2 of a display matrix, each entry -1, 0 or 1, one non-zero entry in each
// row and column: a stored point (x, y) is shown at (a x + c y, b x + d y), moved back into view.
struct AxisTurn {
    int a = 1, b = 0, c = 0, d = 1;
    bool identity() const { return a == 1 && b == 0 && c == 0 && d == 1; }
    bool swapsSides() const { return a == 0; }
};

// The turn a display matrix (nine 32-bit entries, the first six 16.16, as FFmpeg gives them)
// stands for; none for a matrix that is not a quarter turn or mirror (it is then not followed).
std::optional<AxisTurn> axisTurnOf(const std::int32_t* matrix);

// The stored picture (24 bits) as shown: sides swapped for a quarter turn.
platform::Raster applyTurn(const platform::Raster& stored, const AxisTurn& turn, std::uint64_t maxPixels);

}  // namespace formats::video
