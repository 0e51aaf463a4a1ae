#pragma once

// The inner loops of a conversion, one entry per block or symbol size, filled once per
// process from the plain forms and then from the vector forms the processor has (none
// under QUORVEX_FORCE_SCALAR=1). Every form gives the same bytes as the plain one.

#include <array>
#include <cstddef>
#include <cstdint>

#include "mosaic/level_lookup.h"

namespace mosaic::detail {

// Which entry of a table belongs to a block size (1, 2, 4, 8, 16) or a symbol size (4, 8, 16).
int blockSizeSlot(int blockSize);
int symbolSizeSlot(int symbolSize);

// What turns the sums of 16 pixels into levels with byte shuffles and a multiply-high:
// made for one level rule, when a multiplier and shift give every sum's level exactly.
struct PixelLevelShuffle {
    alignas(16) std::int8_t orders[3][3][16] = {};  // byte shuffles gathering each value
    std::uint16_t multiplier = 0;
    int shift = 0;
};

struct Kernels {
    // The levels of one row of cells from its rowCount (at most d) source rows; samples
    // outside the source add 0. columnSums holds 3 values a source pixel.
    using LevelsOfRow = void (*)(const std::uint8_t* const* rows, int rowCount, int sourceWidth, LevelLookup level,
                                 std::uint8_t* out, std::uint16_t* columnSums);
    // The tiles' offsets of a row of cells when every entry of the table draws.
    using OffsetsOfDrawnRow = void (*)(const std::uint8_t* sets, const std::uint8_t* levels, int cells, std::uint32_t* offsets);
    // The same for cells of one pixel and 4 x 4 tiles, from the pixels; returns how many
    // of the first cells it did (a multiple of 16).
    using OffsetsOfPixelRow = int (*)(const PixelLevelShuffle& shuffle, const std::uint8_t* sets, const std::uint8_t* pixels,
                                      int cells, std::uint32_t* offsets);
    // One pixel row's first `cells` cells, all of whose tiles draw; tileRows is the
    // scaled tiles moved to this row's place in a tile.
    using WriteDrawnRow = void (*)(std::uint8_t* row, const std::uint8_t* tileRows, const std::uint32_t* offsets, int cells,
                                   bool stream);
    // All rows of a row of cells whose tiles all draw, rows `stride` apart (a multiple of 16).
    using WriteDrawnCellRow = void (*)(std::uint8_t* firstRow, std::size_t stride, int rows, const std::uint8_t* tiles,
                                       const std::uint32_t* offsets, int cells, bool stream);

    std::array<LevelsOfRow, 5> levelsOfRow{};              // by block size
    std::array<OffsetsOfDrawnRow, 3> offsetsOfDrawnRow{};  // by symbol size
    OffsetsOfPixelRow offsetsOfPixelRow = nullptr;         // none without byte shuffles
    // Whether the shuffle kernel can stand for this level rule; fills shuffle if so.
    bool (*makePixelLevelShuffle)(LevelLookup level, PixelLevelShuffle& shuffle) = nullptr;
    std::array<WriteDrawnRow, 3> writeDrawnRow{};          // by symbol size
    std::array<WriteDrawnCellRow, 3> writeDrawnCellRow{};  // by symbol size; none: row by row
};

// The kernels of this process, chosen on first use.
const Kernels& kernels();

// Each instruction set's forms, over those already there.
void addPlainLevelKernels(Kernels& kernels);
void addPlainRowWriters(Kernels& kernels);
void addSse2LevelKernels(Kernels& kernels);
void addSse2RowWriters(Kernels& kernels);
void addSsse3LevelKernels(Kernels& kernels);
// Orders the row writers' stores past the caches before any later store, so that
// whoever is told the rows are done sees them.
void fenceStreamedStores();

}  // namespace mosaic::detail
