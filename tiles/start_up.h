#pragma once

#include <string>
#include <vector>

#include "platform/random.h"
#include "platform/raster.h"
#include "tiles/sheet_folders.h"
#include "tiles/tile_table.h"

namespace tiles {

// What the main window's creation handler does, in this order: WorkBitmap becomes an
// empty raster of the default settings, ResultBitmap an empty 24-bit raster, the tile
// table is built from the four sheets of the first folder that holds any of them
// (sheet_folders.h: the working directory, then the installed ones), and last the random
// generator is seeded from the clock. A failure ends it where it happens: the table
// stays as the build left it and the generator keeps its seed (0 on a fresh run).
//
// The objects belong to the caller (the window, or each job of the batch tool), who
// keeps them for as long as the window lives; creating and freeing a raster here means
// giving it a fresh empty value, which releases its pixels.
void formCreate(platform::Raster& workBitmap, platform::Raster& resultBitmap, TileTable& tileTable, platform::Random& random,
                const std::vector<std::string>& sheetFolders = standardSheetFolders());

// What the destruction handler does, in this order: frees the tiles set by set, then
// ResultBitmap, then WorkBitmap.
void formDestroy(TileTable& tileTable, platform::Raster& resultBitmap, platform::Raster& workBitmap);

}  // namespace tiles
