#pragma once

#include <string>
#include <vector>

#include "tiles/tile_table.h"

namespace tiles {

// Where the sheets are looked for when no folder is chosen, in this order: the working
// directory (the bare names, resolved when they are read), then the folder an install
// puts them in, beside the program (left out when the program's own file is unknown).
std::vector<std::string> standardSheetFolders();

// The installed sheets' folder of a program file: the install's data folder taken
// relative to its program folder, so a prefix moved or copied whole still has its
// sheets. Lexically normal (no "bin/.."): the name the messages show.
std::string installedSheetFolder(const std::string& programFile);

// The file this process runs, with links resolved by the system; empty when unknown.
std::string runningProgramFile();

// Whether the folder ("" for the working directory) holds anything under any of the
// four sheet names: a file, a folder, a link, readable or not.
bool holdsAnySheet(const std::string& folder);

// Builds the table (buildTileTable) from the first of the folders that holds any sheet,
// so a folder with a partial or faulty set is read and its failure reported as usual,
// and never mixed with another's sheets. When none holds one, the folders are read in
// turn (the first that then has them wins), and the failure names every place: each
// folder's message for its first sheet, as shown, the earlier ones closed with "." and
// a blank. The table is left as the last build left it.
void buildTileTableFromFirstFolder(TileTable& table, const std::vector<std::string>& folders);

}  // namespace tiles
