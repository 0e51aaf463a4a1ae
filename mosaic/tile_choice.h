#pragma once

// Which scaled tile each cell of a row shows, from its tile set and level: its offset
// in the scaled tiles, or kAbsent.

#include <array>
#include <cstddef>
#include <cstdint>

#include "mosaic/level_lookup.h"
#include "mosaic/scaled_tiles.h"
#include "tiles/tile_table.h"

namespace mosaic::detail {

// The tiles of one row of cells into offsets, making them as they are first asked
// for; whether every one draws.
bool offsetsOfRow(ScaledTiles& tiles, const std::uint8_t* __restrict sets, const std::uint8_t* __restrict levels, int cells,
                  std::uint32_t* __restrict offsets);

// The same once every entry's offset is made.
bool offsetsOfRow(const std::uint32_t* __restrict made, const std::uint8_t* __restrict sets,
                  const std::uint8_t* __restrict levels, int cells, std::uint32_t* __restrict offsets);

// For cells of one sample each (a block of 1 x 1), where the cells are most: each
// tile set's tile offset for every sum a pixel can have, so that a cell takes its
// tile in one read, straight from its pixel in the work raster.
class OffsetsBySum {
public:
    static constexpr std::size_t kSums = 3 * 255 + 1;

    OffsetsBySum(const std::uint32_t* made, LevelLookup level);

    // The offsets of a row of cells from their tile sets and pixels; whether every one
    // draws, worked out only where some entry draws nothing.
    template <bool someAbsent>
    bool ofRow(const std::uint8_t* __restrict sets, const std::uint8_t* __restrict pixels, int cells,
               std::uint32_t* __restrict offsets) const {
        std::uint32_t largest = 0;
        for (int u = 0; u < cells; ++u, pixels += 3) {
            const std::size_t sum = std::size_t{pixels[0]} + pixels[1] + pixels[2];
            const std::uint32_t offset = offsets_[std::size_t{sets[u]} * kSums + sum];
            offsets[u] = offset;
            if constexpr (someAbsent) largest = largest > offset ? largest : offset;
        }
        return largest != kAbsent;
    }

private:
    std::array<std::uint32_t, tiles::kTileSets * kSums> offsets_{};
};

}  // namespace mosaic::detail
