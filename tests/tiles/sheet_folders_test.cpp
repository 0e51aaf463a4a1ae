/*
 * Checks which folder the tile sheets are read from: the working directory if it holds anything
 * under a sheet's name, else the installed folder, with no mixing of the two. Each sheet is a
 * plain square whose side is the folder's base number plus the set, so a tile's width tells where
 * it came from. The fixture lays out both folders, builds the table from inside the first and
 * compares widths and error text. Further tests go through the window's start-up and through the
 * functions that work out the installed folder.
 */
#include "tiles/sheet_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "formats/bmp/bmp_writer.h"
#include "platform/error.h"
#include "platform/random.h"
#include "tests/support/test_support.h"
#include "tiles/start_up.h"
#include "tiles/tile_table_builder.h"

namespace {

namespace fs = std::filesystem;
using tiles::TileTable;

std::string sheetName(int set) { return std::string(tiles::kSheetNames[static_cast<std::size_t>(set)]); }

// A square sheet of the given side, so a tile tells which folder it came from.
void writeSheet(const fs::path& file, int side) {
    // The side becomes the width of the set's level-0 tile, which is all the tests look at; the
    // colour plays no part.
    test_support::writeBytes(file, formats::bmp::encodeBmp24(test_support::solidRaster(side, side, platform::rgb(1, 2, 3))));
}

// The sides of the sets' level-0 tiles: 0 for a tile without picture, -1 for an absent entry.
std::vector<int> setSides(const TileTable& table) {
    std::vector<int> sides;
    for (int set = 0; set < tiles::kTileSets; ++set) {
        const tiles::Tile* tile = table.entry(TileTable::index(set, 0));
        // An absent entry and a tile of width 0 mean different things: a failed set leaves the 0,
        // and the sets after it stay absent.
        sides.push_back(tile ? tile->width() : -1);
    }
    return sides;
}

// The working directory (sheets of side 10 + set) and an installed folder (20 + set).
class TwoSheetFolders : public ::testing::Test {
protected:
    // Creates the folder even for no sheets at all, so "none here" means an empty folder. The
    // working directory must exist or build could not enter it.
    void fill(const fs::path& folder, const std::set<int>& sets, int firstSide) {
        fs::create_directories(folder);
        for (int set : sets) writeSheet(folder / sheetName(set), firstSide + set);
    }
    // Builds as the window does with the two folders; the failure's message, or "".
    std::string build(TileTable& table) {
        // The empty string in the folder list means the working directory, so that has to be here_
        // during the call. It is put back on return, also after an error.
        test_support::ScopedWorkingDirectory cwd(here_.path());
        try {
            tiles::buildTileTableFromFirstFolder(table, {std::string(), installed_.string()});
        } catch (const platform::Error& error) {
            return error.message();
        }
        return "";
    }
    std::string cannotOpenHere(int set, const std::string& why = "No such file or directory") const {
        // The message names the working directory by its resolved path, so links in the temporary
        // path must be resolved here too. The installed folder is shown as it was given.
        return "Cannot open file \"" + (fs::canonical(here_.path()) / sheetName(set)).string() + "\". " + why;
    }
    std::string cannotOpenInstalled(int set) const {
        return "Cannot open file \"" + (installed_ / sheetName(set)).string() + "\". No such file or directory";
    }

    test_support::TempDir here_;
    test_support::TempDir root_;
    // Must stay below root_, from which it is initialised. The folder itself doesn't exist until
    // fill makes it.
    fs::path installed_ = root_ / "share" / "quorvex";
};

TEST_F(TwoSheetFolders, TheFirstFolderHoldingAnySheetIsReadAloneAndItsFailureIsTheUsualOne) {
    enum class Failure { None, Here, Installed, Both };
    struct Case {
        const char* name;
        std::set<int> here;
        std::set<int> installed;
        std::vector<int> sides;  // of each set's level-0 tile
        Failure failure;
        // Used only for Here and Installed; Both always names set 0.
        int failedSet;
    };
    // With sheets 0 to 2 here and all four installed, set 3 fails here rather than coming from the
    // other folder, giving 10, 11, 12, 0. With only sheet 3 here, set 0 fails at once and nothing
    // after it is read.
    const std::set<int> all{0, 1, 2, 3};
    const std::vector<Case> cases{
        {"both complete: the working directory's", all, all, {10, 11, 12, 13}, Failure::None, 0},
        {"none here: the installed ones", {}, all, {20, 21, 22, 23}, Failure::None, 0},
        {"one missing here: reported here, as always", {0, 1, 2}, all, {10, 11, 12, 0}, Failure::Here, 3},
        {"only the last here: the first is missing here", {3}, all, {0, -1, -1, -1}, Failure::Here, 0},
        {"none here, one missing installed: reported there", {}, {0, 1, 3}, {20, 21, 0, -1}, Failure::Installed, 2},
        {"none anywhere: both places named", {}, {}, {0, -1, -1, -1}, Failure::Both, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders go completely, so no sheet of the last case can decide this one; fill makes
        // them again.
        fs::remove_all(here_.path());
        fs::remove_all(root_.path());
        fill(here_.path(), c.here, 10);
        fill(installed_, c.installed, 20);
        TileTable table;
        const std::string expected = c.failure == Failure::None        ? ""
                                     : c.failure == Failure::Here      ? cannotOpenHere(c.failedSet)
                                     : c.failure == Failure::Installed ? cannotOpenInstalled(c.failedSet)
                                                                       : cannotOpenHere(0) + ". " + cannotOpenInstalled(0);
        EXPECT_EQ(build(table), expected);
        EXPECT_EQ(setSides(table), c.sides);
        // Holds only where set 0 failed. setSides looks at level 0 alone, so entry 1 is checked by
        // its plain number as well.
        if (c.sides[1] == -1) {
            EXPECT_EQ(table.entry(1), nullptr) << "the entries after the failed one stay absent";
        }
    }
}

TEST_F(TwoSheetFolders, AnythingUnderASheetNameMakesTheFolderTheOneRead) {
    fill(installed_, {0, 1, 2, 3}, 20);
    TileTable table;

    // A directory can't be read as a sheet, yet its name is enough to choose this folder, so the
    // full installed set is not used.
    fs::create_directory(here_ / "quorvex.bmp");
    EXPECT_EQ(build(table), cannotOpenHere(0, "Is a directory"));
    EXPECT_EQ(setSides(table), std::vector<int>({0, -1, -1, -1}));
    fs::remove(here_ / "quorvex.bmp");

    // The link leads nowhere, so a test that follows links would call it missing. It still makes
    // this folder the chosen one, and the failure is that of set 0, which isn't there.
    fs::create_symlink(here_ / "nowhere.bmp", here_ / "quorvex2.bmp");
    EXPECT_EQ(build(table), cannotOpenHere(0));
    fs::remove(here_ / "quorvex2.bmp");

    // With both odd entries gone the folder is empty and the installed one is read, into the table
    // the failed builds left behind.
    EXPECT_EQ(build(table), "");
    EXPECT_EQ(setSides(table), std::vector<int>({20, 21, 22, 23}));
}

TEST_F(TwoSheetFolders, WithoutAnInstalledFolderBothPlacesAreStillNamed) {
    TileTable table;
    EXPECT_EQ(build(table), cannotOpenHere(0) + ". " + cannotOpenInstalled(0));
    // Looking for sheets must not create the folder.
    EXPECT_FALSE(fs::exists(root_ / "share"));
}

TEST_F(TwoSheetFolders, TheWindowsStartUpLooksInTheSameOrderAndSeedsOnlyWhenTheTableIsComplete) {
    fill(installed_, {0, 1, 2, 3}, 20);
    platform::Raster work;
    platform::Raster result;
    TileTable table;
    platform::Random random;
    {
        test_support::ScopedWorkingDirectory cwd(here_.path());
        tiles::formCreate(work, result, table, random, {std::string(), installed_.string()});
    }
    EXPECT_EQ(setSides(table), std::vector<int>({20, 21, 22, 23}));
    EXPECT_NE(random.seed(), 0u);

    fs::remove_all(installed_);
    // A fresh generator is needed because the first already has a seed. The table is still full
    // from the first call, so only the failure of this one can keep the seed at 0.
    platform::Random unseeded;
    test_support::ScopedWorkingDirectory cwd(here_.path());
    EXPECT_THROW(tiles::formCreate(work, result, table, unseeded, {std::string(), installed_.string()}), platform::Error);
    EXPECT_EQ(unseeded.seed(), 0u);
}

TEST(InstalledSheetFolder, FollowsTheProgramFileSoAMovedPrefixFindsItsOwn) {
    const std::string first = tiles::installedSheetFolder("/opt/first/bin/quorvex");
    const std::string moved = tiles::installedSheetFolder("/srv/moved/bin/quorvex-batch");
    // Stops the test here if the prefix is absent, since the substr below relies on it. What
    // follows the prefix must be the same for both programs, whatever their file names.
    ASSERT_EQ(first.rfind("/opt/first/", 0), 0u) << first;
    EXPECT_EQ(moved, "/srv/moved/" + first.substr(std::string("/opt/first/").size()));
    EXPECT_EQ(first, fs::path(first).lexically_normal().string()) << "shown without ..";
    EXPECT_EQ(first.find(".."), std::string::npos) << first;
}

TEST(InstalledSheetFolder, TheRunningProgramIsThisTestAndItsFolderComesAfterTheWorkingDirectory) {
    // canonical throws if the file doesn't exist, so this test program has to keep this name and
    // place in the build folder.
    const fs::path self = fs::canonical(fs::path(QUORVEX_BINARY_DIR) / "tests" / "tiles_sheet_folders_test");
    EXPECT_EQ(tiles::runningProgramFile(), self.string());
    EXPECT_EQ(tiles::standardSheetFolders(), std::vector<std::string>({"", tiles::installedSheetFolder(self.string())}));
}

}  // namespace
