#pragma once

#include <cstdint>

#include "mosaic/conversion_scratch.h"
#include "mosaic/progress_sink.h"
#include "platform/random.h"

namespace mosaic::detail {

// What a conversion shows in the user's order, column by column: the progress position
// of every column (told once for all its cells), and the tile sets of all cells drawn
// in the same order, kept row by row: tileSets[v * columns + u].
void reportAndDrawTileSets(const Grid& grid, int sourceWidth, int blockSize, std::uint8_t* tileSets, platform::Random& random,
                           ProgressSink& progress);

}  // namespace mosaic::detail
