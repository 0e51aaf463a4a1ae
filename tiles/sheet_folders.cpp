/*
 * Finds the folder the sheets are read from and builds the tile table from it. The standard
 * candidates are the working directory, then a folder worked out from the running program's own
 * path. The build settles on the first candidate in which any sheet name exists; when none has
 * one, it tries each in turn and joins the failures into one message.
 */
#include "tiles/sheet_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/message_text.h"
#include "tiles/tile_table_builder.h"

#ifndef QUORVEX_SHEETS_FROM_PROGRAM_DIR
#error "QUORVEX_SHEETS_FROM_PROGRAM_DIR: the sheets' install folder relative to the program's, set by the build"
#endif

namespace tiles {

std::vector<std::string> standardSheetFolders() {
    std::vector<std::string> folders{std::string()};
    const std::string program = runningProgramFile();
    if (!program.empty()) folders.push_back(installedSheetFolder(program));
    return folders;
}

std::string installedSheetFolder(const std::string& programFile) {
    const std::filesystem::path programFolder = std::filesystem::path(programFile).parent_path();
    return (programFolder / QUORVEX_SHEETS_FROM_PROGRAM_DIR).lexically_normal().string();
}

std::string runningProgramFile() {
    std::string name(256, '\0');
    for (;;) {
        // readlink cuts a long path silently, so a result that fills the buffer may be incomplete:
        // 256 bytes returned means another try with 512.
        const ssize_t length = ::readlink("/proc/self/exe", name.data(), name.size());
        if (length <= 0) return {};
        if (static_cast<std::size_t>(length) < name.size()) {
            name.resize(static_cast<std::size_t>(length));
            break;
        }
        name.resize(name.size() * 2);
    }
    // A program file replaced while it runs reads as "FILE (deleted)": its folder is
    // still the program's.
    return name.front() == '/' ? name : std::string();
}

bool holdsAnySheet(const std::string& folder) {
    for (int tileSet = 0; tileSet < kTileSets; ++tileSet) {
        struct stat entry {};
        // lstat looks at the link itself, so even a dangling link selects this folder and its
        // failure gets reported.
        if (::lstat(sheetPath(folder, tileSet).c_str(), &entry) == 0) return true;
    }
    return false;
}

void buildTileTableFromFirstFolder(TileTable& table, const std::vector<std::string>& folders) {
    if (folders.empty()) {
        buildTileTable(table, std::string());
        return;
    }
    for (const std::string& folder : folders) {
        if (holdsAnySheet(folder)) {
            buildTileTable(table, folder);
            return;
        }
    }
    std::vector<std::string> failures;
    for (const std::string& folder : folders) {
        try {
            buildTileTable(table, folder);
            return;
        } catch (const platform::Error& error) {
            failures.push_back(error.message());
        }
    }
    // There is at least one failure here: folders is not empty, and each pass above either
    // returned or added a message.
    std::string message = failures.back();
    for (auto earlier = failures.rbegin() + 1; earlier != failures.rend(); ++earlier)
        message = platform::messageAsShown(*earlier) + " " + message;
    throw platform::Error(message);
}

}  // namespace tiles
