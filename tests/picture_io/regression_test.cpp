// Every input that once broke a reader (a fuzz finding, or a file made to show a limit
// that was missing) is kept in tests/data/regress/ with one row of regress.tsv: the file,
// the road it takes, the step at which it must fail (or "ok") and the message. Each file
// runs the way the program meets it:
//   picture  "Open" with the file's name, then the conversion's drawing of the picture at
//            its own size into a 24-bit raster (CopyGraphicToBitmap);
//   sheet    the file as all four glyph sheets of the start-up's table build, then a few
//            tiles drawn into cells as a conversion draws them.
// Each row runs in a child process of its own, with a GUI application as in the window,
// so a file that crashes takes only its own row down, and the child's growth in resident memory is held to kMemoryBudget: a file
// that once made a reader allocate far more than it earned keeps a row that says so.

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mosaic/copy_graphic_to_bitmap.h"
#include "picture_io/open_picture.h"
#include "picture_io/picture.h"
#include "platform/error.h"
#include "platform/pixel_buffer.h"
#include "platform/raster.h"
#include "tests/support/test_support.h"
#include "tiles/tile_table.h"
#include "tiles/tile_table_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr long kMemoryBudgetKb = 256 * 1024;

struct Row {
    std::string file;
    std::string road;     // picture or sheet
    std::string failsAt;  // ok, open, draw (picture); ok, build, draw (sheet)
    std::string message;  // "-" when nothing fails; "\n" stands for a line break
    std::string finding;  // what was wrong, for the reader of the table
};

// Test names and failure reports show the row by its file.
void PrintTo(const Row& row, std::ostream* out) { *out << row.file; }

fs::path regressDir() { return test_support::sourceDir() / "tests/data/regress"; }

std::vector<Row> readTable() {
    std::vector<Row> rows;
    std::ifstream table(regressDir() / "regress.tsv");
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        fields.resize(5);
        for (std::size_t at; (at = fields[3].find("\\n")) != std::string::npos;) fields[3].replace(at, 2, "\n");
        rows.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
    }
    return rows;
}

// The outcome of one road: the step that failed (or "ok") and its message (or "-").
struct Outcome {
    std::string failedAt = "ok";
    std::string message = "-";
};

Outcome runPicture(const fs::path& file) {
    picture_io::TPicture picture;
    try {
        picture_io::openPicture(picture, file.string());
    } catch (const platform::Error& error) {
        return {"open", error.message()};
    }
    try {
        platform::Raster workBitmap;
        mosaic::CopyGraphicToBitmap(workBitmap, *picture.graphic());
    } catch (const platform::Error& error) {
        return {"draw", error.message()};
    }
    return {};
}

Outcome runSheet(const fs::path& file) {
    test_support::TempDir sheets;
    for (const std::string_view name : tiles::kSheetNames) fs::copy_file(file, sheets / std::string(name));
    tiles::TileTable table;
    try {
        tiles::buildTileTable(table, sheets.path().string());
    } catch (const platform::Error& error) {
        tiles::freeTileTable(table);
        return {"build", error.message()};
    }
    try {
        platform::Raster resultBitmap(platform::PixelLayout::rgb24());
        resultBitmap.setWidth(48);
        resultBitmap.setHeight(32);
        constexpr std::array<platform::Rect, 4> cells{{{0, 0, 4, 4}, {4, 0, 12, 8}, {16, 8, 32, 24}, {40, 24, 56, 40}}};
        for (const int index : {0, 255, 256 + 128, 1023}) {
            const tiles::Tile* tile = table.entry(index);
            for (const platform::Rect& cell : cells)
                if (tile != nullptr) tile->drawScaled(resultBitmap, cell);
        }
    } catch (const platform::Error& error) {
        tiles::freeTileTable(table);
        return {"draw", error.message()};
    }
    tiles::freeTileTable(table);
    return {};
}

long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs the row in a child; what it reports, or a description of how it died.
struct ChildReport {
    Outcome outcome;
    long grewKb = 0;
    std::string death;  // empty when the child ended normally
};

ChildReport runInChild(const Row& row) {
    int channel[2];
    if (pipe(channel) != 0) return {{}, 0, "no pipe"};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // The window's surroundings: a GUI application, without which metafile text is
        // not played.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int argc = 1;
        char name[] = "regression_test";
        char* argv[] = {name, nullptr};
        const QGuiApplication application(argc, argv);
        const long before = peakResidentKb();
        const fs::path file = regressDir() / row.file;
        const Outcome outcome = row.road == "sheet" ? runSheet(file) : runPicture(file);
        const std::string report = outcome.failedAt + '\t' + std::to_string(peakResidentKb() - before) + '\t' + outcome.message;
        (void)!write(channel[1], report.data(), report.size());
        close(channel[1]);
        _exit(0);
    }
    close(channel[1]);
    std::string report;
    std::array<char, 4096> buffer;
    for (ssize_t got; (got = read(channel[0], buffer.data(), buffer.size())) > 0;)
        report.append(buffer.data(), static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return {{}, 0, "killed by signal " + std::to_string(WTERMSIG(status))};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {{}, 0, "exited with " + std::to_string(WEXITSTATUS(status))};
    const std::size_t first = report.find('\t');
    const std::size_t second = report.find('\t', first + 1);
    if (first == std::string::npos || second == std::string::npos) return {{}, 0, "no report: " + report};
    return {{report.substr(0, first), report.substr(second + 1)}, std::stol(report.substr(first + 1, second - first - 1)), ""};
}

class Regression : public ::testing::TestWithParam<Row> {};

TEST_P(Regression, FailsWhereTheTableSaysWithItsMessage) {
    const Row& row = GetParam();
    SCOPED_TRACE(row.file + ": " + row.finding);
    ASSERT_TRUE(row.road == "picture" || row.road == "sheet") << "unknown road " << row.road;
    ASSERT_TRUE(fs::exists(regressDir() / row.file));
    const ChildReport report = runInChild(row);
    ASSERT_EQ(report.death, "");
    EXPECT_EQ(report.outcome.failedAt, row.failsAt);
    EXPECT_EQ(report.outcome.message, row.message);
    EXPECT_LE(report.grewKb, kMemoryBudgetKb) << "resident memory grew by " << report.grewKb / 1024 << " MB";
}

std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const char c : info.param.file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Findings, Regression, ::testing::ValuesIn(readTable()), rowName);

// The table and the folder agree: every kept input has its row, every row its file.
TEST(RegressionTable, ListsEveryKeptInput) {
    const std::vector<Row> rows = readTable();
    ASSERT_FALSE(rows.empty()) << "regress.tsv missing or empty";
    std::set<std::string> listed;
    for (const Row& row : rows) {
        EXPECT_TRUE(listed.insert(row.file).second) << row.file << " has two rows";
        EXPECT_FALSE(row.finding.empty()) << row.file << " does not say what was wrong";
    }
    for (const auto& entry : fs::directory_iterator(regressDir())) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() || name == "regress.tsv" || name == "README.md" || entry.path().extension() == ".py") continue;
        EXPECT_TRUE(listed.count(name)) << name << " has no row in regress.tsv";
    }
}

// A picture whose declared size the machine cannot hold fails at once, with its message,
// at the first drawing (the source view's): the largest progressive JPEG, whose
// coefficients libjpeg would keep beside its pixels, 38.6 GB together.
TEST(ResourceLimits, JpegTooLargeForTheMachineFailsAtOnce) {
    const double physical = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
    if (physical > 38.6e9) GTEST_SKIP() << "this machine could hold the picture";
    picture_io::TPicture picture;
    picture_io::openPicture(picture, (regressDir() / "limits/jpeg-progressive-65500-square.jpg").string());
    ASSERT_EQ(picture.graphic()->width(), 65500);
    const long before = peakResidentKb();
    platform::Raster view = test_support::solidRaster(209, 145, platform::kWhite);
    try {
        picture.graphic()->draw(view, platform::Rect{0, 0, 145, 145});
        FAIL() << "the picture drew";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.message(), "JPEG error #49");  // no backing store: the buffers would not fit
    }
    EXPECT_LE(peakResidentKb() - before, kMemoryBudgetKb);
}

// A picture that fits the memory alone, but not together with the 24-bit copy that its
// conversion draws it into, fails at that copy with the system's message, before anything
// is touched: a 32-bit BMP of nearly three quarters of the memory pixel buffers may take
// now (the machine's or what is available, less the margin), declared by its header alone.
TEST(ResourceLimits, ConversionCopyThatDoesNotFitBesideThePictureFailsAtOnce) {
    const double physical = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
    const double usable =
        std::min(physical, static_cast<double>(platform::availableMemoryNow())) - static_cast<double>(platform::memoryMargin());
    const auto side = static_cast<std::uint32_t>(std::sqrt(usable / 5.5));
    ASSERT_LT(side, 0x7FFFFFFFu);
    std::vector<std::uint8_t> bmp(54, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bmp[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(10, 54);
    put32(14, 40);
    put32(18, side);
    put32(22, side);
    bmp[26] = 1;
    bmp[28] = 32;
    test_support::TempDir dir;
    test_support::writeBytes(dir / "large.bmp", bmp);

    const long before = peakResidentKb();
    picture_io::TPicture picture;
    picture_io::openPicture(picture, (dir / "large.bmp").string());
    ASSERT_EQ(picture.graphic()->width(), static_cast<int>(side));
    platform::Raster workBitmap;
    try {
        mosaic::CopyGraphicToBitmap(workBitmap, *picture.graphic());
        FAIL() << "the copy was made";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.message(), "Cannot allocate memory");
    }
    EXPECT_LE(peakResidentKb() - before, kMemoryBudgetKb);
}

}  // namespace
