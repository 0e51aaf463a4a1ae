#include "tiles/tile_table_builder.h"

#include <filesystem>
#include <memory>

#include "formats/bmp/bmp_reader.h"
#include "tiles/tile_set_builder.h"

namespace tiles {

std::string sheetPath(const std::string& sheetDirectory, int tileSet) {
    const std::string name(kSheetNames[static_cast<std::size_t>(tileSet)]);
    if (sheetDirectory.empty()) return name;
    return (std::filesystem::path(sheetDirectory) / name).string();
}

void buildTileTable(TileTable& table, const std::string& sheetDirectory) {
    freeTileTable(table);
    for (int tileSet = 0; tileSet < kTileSets; ++tileSet) {
        // The level-0 tile is in its entry before the sheet is read: a failed read
        // leaves it there, without picture, and the entries after it absent.
        table.set(TileTable::index(tileSet, 0), std::make_unique<Tile>());
        auto sheet = std::make_shared<const platform::Raster>(formats::bmp::readBmpFile(sheetPath(sheetDirectory, tileSet)));
        fillTileSet(table, tileSet, std::move(sheet));
    }
}

void freeTileTable(TileTable& table) {
    for (int tileSet = 0; tileSet < kTileSets; ++tileSet) {
        for (int level = 0; level < kLevels; ++level) table.release(TileTable::index(tileSet, level));
    }
}

}  // namespace tiles
