#pragma once

#include <memory>

#include "platform/raster.h"
#include "tiles/tile_table.h"

namespace tiles {

// Fills entries tileSet x 256 + 0 .. 255 with the set's 256 tinted tiles, all sharing
// the one sheet. Nothing here reads a file: the empty tile that stands in an entry while
// its sheet is read is the caller's (tile_table_builder).
//
// The result is exactly that of TintTile applied to a fresh tile of the sheet for each
// level; only the work is shared: the glyph's positions are found once per set and
// shared by its 256 tiles, each of which holds just its level's green.
void fillTileSet(TileTable& table, int tileSet, std::shared_ptr<const platform::Raster> sheet);

}  // namespace tiles
