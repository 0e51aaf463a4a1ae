/*
 * Checks the progress line as text, through barText(), while files and moving pictures start,
 * advance and end. The front part counts finished files and moves only on finishFile(); the tail
 * describes a sink or counter that is still alive. The inner blocks matter for that reason:
 * leaving one ends its entry.
 */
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
    // Each call counts as one cell whatever position it names: 50 of 200 is 25%.
    for (int i = 0; i < 50; ++i) first.setPosition(0);
    EXPECT_EQ(progress.barText(), "[..............................] 0/3 files  a.png 25% of 200 cells");
    {
        TerminalProgress::FileSink second(progress, "b.png", 1000);
        second.setPositionForCells(0, 100);
        // Counted although the bar is showing the other file: 50 + 70 = 120 of 200 gives the 60%
        // seen below.
        first.setPositionForCells(0, 70);
        EXPECT_EQ(progress.barText(), "[..............................] 0/3 files  b.png 10% of 1000 cells");
    }
    // One of three files fills 10 of the bar's 30 places. The first sink is still alive, so its
    // text stays.
    progress.finishFile();
    EXPECT_EQ(progress.barText(), "[##########....................] 1/3 files  a.png 60% of 200 cells");
    first.setPositionForCells(0, 500);
    EXPECT_EQ(progress.barText(), "[##########....................] 1/3 files  a.png 100% of 200 cells") << "never past 100";
}

// With a total of 0 there is no share to work out, so even the name is left off while the sink
// lives.
TEST(TerminalProgress, AFileWithoutCellsShowsNoPercentage) {
    TerminalProgress progress(false, 1);
    const TerminalProgress::FileSink empty(progress, "none.wmf", 0);
    EXPECT_EQ(progress.barText(), "[..............................] 0/1 files");
}

TEST(TerminalProgress, AMovingPictureShowsFramesRateAndTimeLeft) {
    struct Case {
        std::int64_t done, total;
        double seconds;
        const char* text;
    };
    // Second row: 120 frames in 2.5 s are 48 a second, and the 2880 left take 60 s. Time left is
    // dropped when the total is unknown (0) or reached, and the rate too when no time has passed.
    const Case cases[] = {
        {0, 3000, 0.0, "clip.mp4 frame 0 of 3000"},  // no rate before the first frame
        {120, 3000, 2.5, "clip.mp4 frame 120 of 3000, 48.0 fps, 1:00 left"},
        {1, 90000, 1.0, "clip.mp4 frame 1 of 90000, 1.0 fps, 24:59:59 left"},
        {50, 0, 2.0, "clip.mp4 frame 50, 25.0 fps"},                   // length not known
        {3010, 3000, 100.0, "clip.mp4 frame 3010 of 3000, 30.1 fps"},  // more frames than declared
        {3000, 3000, 100.0, "clip.mp4 frame 3000 of 3000, 30.0 fps"},
        {10, 20, 0.0, "clip.mp4 frame 10 of 20"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::frameProgressText("clip.mp4", c.done, c.total, c.seconds), c.text);
}

TEST(TerminalProgress, AFrameCounterIsShownWhileItLives) {
    TerminalProgress progress(false, 2);
    {
        TerminalProgress::FrameCounter counter(progress, "clip.mp4", 100);
        EXPECT_EQ(progress.barText(), "[..............................] 0/2 files  clip.mp4 frame 0 of 100");
        counter.frameDone();
        counter.frameDone();
        // The rate depends on the real clock, so only the text up to the comma is fixed; the comma
        // itself still requires something to follow.
        EXPECT_EQ(progress.barText().rfind("[..............................] 0/2 files  clip.mp4 frame 2 of 100, ", 0), 0u)
            << progress.barText();
    }
    // The counter's end clears the tail but does not count the file as finished.
    EXPECT_EQ(progress.barText(), "[..............................] 0/2 files");
}

}  // namespace
