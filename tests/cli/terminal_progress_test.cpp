#include "cli/terminal_progress.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using cli::TerminalProgress;

TEST(TerminalProgress, EachFileShowsItsOwnCells) {
    // Two files under way at once (-j 2): the bar follows the one started last, counting
    // its cells only, and goes back to the other when it ends.
    TerminalProgress progress(false, 3);
    EXPECT_EQ(progress.barText(), "[..............................] 0/3 files");
    TerminalProgress::FileSink first(progress, "a.png", 200);
    for (int i = 0; i < 50; ++i) first.setPosition(0);
    EXPECT_EQ(progress.barText(), "[..............................] 0/3 files  a.png 25% of 200 cells");
    {
        TerminalProgress::FileSink second(progress, "b.png", 1000);
        second.setPositionForCells(0, 100);
        first.setPositionForCells(0, 70);
        EXPECT_EQ(progress.barText(), "[..............................] 0/3 files  b.png 10% of 1000 cells");
    }
    progress.finishFile();
    EXPECT_EQ(progress.barText(), "[##########....................] 1/3 files  a.png 60% of 200 cells");
    first.setPositionForCells(0, 500);
    EXPECT_EQ(progress.barText(), "[##########....................] 1/3 files  a.png 100% of 200 cells") << "never past 100";
}

TEST(TerminalProgress, AFileWithoutCellsShowsNoPercentage) {
    TerminalProgress progress(false, 1);
    const TerminalProgress::FileSink empty(progress, "none.wmf", 0);
    EXPECT_EQ(progress.barText(), "[..............................] 0/1 files");
}

}  // namespace
