#pragma once

// Writing the cells of one result row from the scaled tiles; the vector forms of the
// rows whose tiles all draw are kernels (kernels.h), this is the plain form they match.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mosaic/result_sizing.h"
#include "mosaic/scaled_tiles.h"

namespace mosaic::detail {

// The full cells of one pixel row, each from its tile's row or, when its entry draws
// nothing, from the background (or left as it is).
template <int S>
struct RowCells {
    static constexpr std::size_t kBytes = 3 * S;

    std::uint8_t* row;
    const std::uint8_t* tileRows;  // the scaled tiles, moved to this pixel row's place in a tile
    const std::uint32_t* offsets;  // per cell: its tile's offset, or kAbsent
    int y;                         // the result row, for the background
    const Background* background;  // null: undrawn cells stay as they are

    const std::uint8_t* tile(int u) const { return tileRows + offsets[u]; }

    void undrawn(int u) const {
        if (background != nullptr) background->fill(row, y, u * S, u * S + S);
    }

    // Cells from..to-1, one at a time; the fixed length becomes plain moves.
    void writeEach(int from, int to) const {
        std::uint8_t* out = row + static_cast<std::size_t>(from) * kBytes;
        for (int u = from; u < to; ++u, out += kBytes) {
            if (offsets[u] != kAbsent)
                std::memcpy(out, tile(u), kBytes);
            else
                undrawn(u);
        }
    }
};

}  // namespace mosaic::detail
