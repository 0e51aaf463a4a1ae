#pragma once

// Drawing rows of cells: the one drawing both the whole conversion and a conversion
// drawn in stripes use.

#include <cstddef>
#include <cstdint>

#include "mosaic/conversion_scratch.h"
#include "mosaic/level_lookup.h"
#include "mosaic/result_sizing.h"
#include "mosaic/scaled_tiles.h"
#include "platform/raster.h"

namespace mosaic::detail {

// Where result rows are drawn: rows [firstRow, ...) of a result `width` pixels wide
// whose rows end at `height`, row y at bits + (y - firstRow) * stride.
struct RowTarget {
    std::uint8_t* bits;
    std::size_t stride;
    int width;
    int height;
    int firstRow;
    bool stream;  // written past the caches
};

// What every row of cells of one conversion shares. The tiles are made on first use
// unless all are made already; then drawing only reads them, and threads may share it.
struct CellRowsSource {
    const platform::Raster& work;
    const Grid& grid;
    int symbolSize;
    int blockSize;
    const LevelOfSum& level;
    const std::uint8_t* tileSets;  // row by row: tileSets[v * columns + u]
    ScaledTiles& scaled;
    const Background* background;  // null: undrawn pixels stay as they are
};

// Draws the rows of cells [firstCell, endCell) into the target's rows: each cell's
// level from its block of the work raster, its tile from its set and level, the rows.
void drawCellRows(const CellRowsSource& from, const RowTarget& target, int firstCell, int endCell, RowScratch& scratch);

}  // namespace mosaic::detail
