#pragma once

// The plain sums of a row of cells from the sums of its source columns, which every
// instruction set's level kernels finish with.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "mosaic/level_lookup.h"

namespace mosaic::detail {

// The sum of a cell's 3d values, written out whole: a loop of a few steps costs more
// in its counting than in its adds.
template <typename Sum, std::size_t... k>
std::uint32_t sumOf(const Sum* values, std::index_sequence<k...>) {
    return (std::uint32_t{values[k]} + ...);
}

// Levels of one row of cells from its column sums (one value per channel of a source
// row): cells wholly inside sum 3d values, the last cell only what lies inside.
template <int d, typename Sum>
void levelsOfBlockRow(const Sum* __restrict sums, int sourceWidth, const LevelLookup level, std::uint8_t* __restrict out) {
    const int full = sourceWidth / d;  // the row has full + 1 cells
    const Sum* block = sums;
    for (int u = 0; u < full; ++u, block += 3 * d) out[u] = level.of<d>(sumOf(block, std::make_index_sequence<3 * d>()));
    const int restCount = 3 * (sourceWidth - full * d);
    std::uint32_t total = 0;
    for (int k = 0; k < restCount; ++k) total += block[k];
    out[full] = level.of<d>(total);
}

}  // namespace mosaic::detail
