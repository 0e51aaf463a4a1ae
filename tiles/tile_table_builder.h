#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tiles/tile_table.h"

namespace tiles {

// The glyph sheet file of each tile set, in set order.
constexpr std::array<std::string_view, kTileSets> kSheetNames{"quorvex.bmp", "quorvex2.bmp", "quorvex3.bmp", "quorvex4.bmp"};

// Where a set's sheet is read from: with no directory the bare name, resolved against
// the working directory at the moment it is read; otherwise the name inside directory.
std::string sheetPath(const std::string& sheetDirectory, int tileSet);

// Builds the whole table, set 0 to 3, levels 0 to 255, each set from its sheet file
// (read once and shared by its 256 tiles). Whatever the table held is freed first.
//
// A failure to read a sheet ends the build with the reader's message and leaves the
// table as it stopped: the sets before it finished, the set's level-0 entry holding
// a tile without picture, every later entry absent. An empty (0-byte) sheet file is no
// failure: its set's 256 tiles hold no picture and the build goes on.
void buildTileTable(TileTable& table, const std::string& sheetDirectory = {});

// Frees the tiles of set 0, levels 0 to 255, then those of sets 1, 2 and 3; absent
// entries are skipped.
void freeTileTable(TileTable& table);

}  // namespace tiles
