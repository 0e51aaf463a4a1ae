// The plain level kernels: every processor runs them, and the vector forms must match them.

#include <cstdint>

#include "mosaic/block_sums.h"
#include "mosaic/kernels.h"
#include "mosaic/scaled_tiles.h"

namespace mosaic::detail {
namespace {

// The sums of a block row's columns, one per channel of a source row, over its rows
// (at most 16 x 255, so 16 bits hold them).
void sumColumns(const std::uint8_t* const* rows, int rowCount, std::size_t count, std::uint16_t* __restrict sums) {
    for (std::size_t i = 0; i < count; ++i) {
        unsigned sum = 0;
        for (int r = 0; r < rowCount; ++r) sum += rows[r][i];
        sums[i] = static_cast<std::uint16_t>(sum);
    }
}

template <int d>
void levelsOfRow(const std::uint8_t* const* rows, int rowCount, int sourceWidth, LevelLookup level, std::uint8_t* out,
                 std::uint16_t* columnSums) {
    if constexpr (d == 1) {
        levelsOfBlockRow<1>(rows[0], sourceWidth, level, out);
    } else {
        sumColumns(rows, rowCount, static_cast<std::size_t>(sourceWidth) * 3, columnSums);
        levelsOfBlockRow<d>(columnSums, sourceWidth, level, out);
    }
}

// An entry's tile lies at its index times a tile's bytes, so with every entry drawing
// the offsets are worked out instead of read.
template <int S>
void offsetsOfDrawnRow(const std::uint8_t* __restrict sets, const std::uint8_t* __restrict levels, int cells,
                       std::uint32_t* __restrict offsets) {
    constexpr auto kTileBytes = static_cast<std::uint32_t>(scaledTileBytes(S));
    for (int u = 0; u < cells; ++u)
        offsets[u] = static_cast<std::uint32_t>(tiles::TileTable::index(sets[u], levels[u])) * kTileBytes;
}

}  // namespace

void addPlainLevelKernels(Kernels& kernels) {
    kernels.levelsOfRow = {levelsOfRow<1>, levelsOfRow<2>, levelsOfRow<4>, levelsOfRow<8>, levelsOfRow<16>};
    kernels.offsetsOfDrawnRow = {offsetsOfDrawnRow<4>, offsetsOfDrawnRow<8>, offsetsOfDrawnRow<16>};
}

}  // namespace mosaic::detail
