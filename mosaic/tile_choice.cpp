/*
 * Turns the tile sets and levels of a row of cells into tile offsets, and tells whether all of
 * them draw. One form makes missing tiles on the way, the other reads finished offsets. The table
 * by sum folds the level lookup in beforehand.
 */
#include "mosaic/tile_choice.h"

#include <algorithm>

namespace mosaic::detail {

bool offsetsOfRow(ScaledTiles& tiles, const std::uint8_t* __restrict sets, const std::uint8_t* __restrict levels, int cells,
                  std::uint32_t* __restrict offsets) {
    bool allDrawn = true;
    for (int u = 0; u < cells; ++u) {
        const std::uint32_t offset = tiles.offset(tiles::TileTable::index(sets[u], levels[u]));
        offsets[u] = offset;
        allDrawn &= offset != kAbsent;
    }
    return allDrawn;
}

bool offsetsOfRow(const std::uint32_t* __restrict made, const std::uint8_t* __restrict sets,
                  const std::uint8_t* __restrict levels, int cells, std::uint32_t* __restrict offsets) {
    std::uint32_t largest = 0;
    for (int u = 0; u < cells; ++u) {
        const std::uint32_t offset = made[tiles::TileTable::index(sets[u], levels[u])];
        offsets[u] = offset;
        largest = std::max(largest, offset);
    }
    // kAbsent is the largest 32-bit value, so the maximum equals it exactly when some cell draws
    // nothing.
    return largest != kAbsent;
}

OffsetsBySum::OffsetsBySum(const std::uint32_t* made, LevelLookup level) {
    // Each set has 766 consecutive slots: set 2 with sum 10 is at 1542.
    for (int set = 0; set < tiles::kTileSets; ++set)
        for (std::uint32_t sum = 0; sum < kSums; ++sum)
            offsets_[static_cast<std::size_t>(set) * kSums + sum] = made[tiles::TileTable::index(set, level.of<1>(sum))];
}

}  // namespace mosaic::detail
