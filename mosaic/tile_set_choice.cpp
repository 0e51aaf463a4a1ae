/*
 * Reports each column's progress position from left to right, once for all its rows, and only then
 * draws the tile sets, which need columns times rows bytes.
 */
#include "mosaic/tile_set_choice.h"

#include "mosaic/progress_position.h"

namespace mosaic::detail {

void reportAndDrawTileSets(const Grid& grid, int sourceWidth, int blockSize, std::uint8_t* tileSets, platform::Random& random,
                           ProgressSink& progress) {
    for (int u = 0; u < grid.columns; ++u) progress.setPositionForCells(progressPosition(u, sourceWidth, blockSize), grid.rows);
    random.drawTileSetsByColumns(tileSets, static_cast<std::size_t>(grid.columns), static_cast<std::size_t>(grid.rows));
}

}  // namespace mosaic::detail
