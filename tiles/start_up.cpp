/*
 * Sets up and tears down the rasters, tile table and random generator around the folder search and
 * table code. An exception from the build passes straight through, with both rasters already reset
 * and seeding not reached.
 */
#include "tiles/start_up.h"

#include "tiles/sheet_folders.h"
#include "tiles/tile_table_builder.h"

namespace tiles {

void formCreate(platform::Raster& workBitmap, platform::Raster& resultBitmap, TileTable& tileTable, platform::Random& random,
                const std::vector<std::string>& sheetFolders) {
    workBitmap = platform::Raster();
    resultBitmap = platform::Raster();
    resultBitmap.setPixelFormat24();
    buildTileTableFromFirstFolder(tileTable, sheetFolders);
    random.seedFromClock();
}

void formDestroy(TileTable& tileTable, platform::Raster& resultBitmap, platform::Raster& workBitmap) {
    freeTileTable(tileTable);
    resultBitmap = platform::Raster();
    workBitmap = platform::Raster();
}

}  // namespace tiles
