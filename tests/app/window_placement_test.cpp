/*
 * Checks the arithmetic that fits a designed window into a screen's free area, first on plain
 * rectangles and then on real widgets. fittedFrame() works on the outer frame, while placeWindow()
 * gets the client size and the frame size apart, so the second test expects the fitted frame less
 * 8 across and 34 down.
 */
#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/unit1.h"

namespace {

TEST(FittedFrame, MovesOnlyAsFarAsNeededThenShrinksToTheArea) {
    struct Case {
        const char* name;
        QRect designed;
        QRect available;
        QRect fitted;
    };
    const QRect screen(0, 0, 1280, 1024);
    const QRect belowAPanel(0, 27, 1600, 973);
    // A move comes first: 900 + 624 = 1524 passes 1280 by 244, so the left edge becomes 656 and
    // the size stays. Only what still does not fit is cut, as with 646 against a height of 500.
    const Case cases[] = {
        {"held: unchanged", {261, 80, 624, 646}, screen, {261, 80, 624, 646}},
        {"held exactly, edge to edge", {0, 0, 1280, 1024}, screen, {0, 0, 1280, 1024}},
        {"past the right edge: moved left", {900, 80, 624, 646}, screen, {656, 80, 624, 646}},
        {"past the bottom: moved up", {261, 500, 624, 646}, screen, {261, 378, 624, 646}},
        {"left of and above the area: moved in", {-30, -5, 624, 646}, belowAPanel, {0, 27, 624, 646}},
        {"under a top panel: moved down", {261, 10, 624, 646}, belowAPanel, {261, 27, 624, 646}},
        {"too high: at the top, as high as the area", {261, 80, 624, 646}, {0, 0, 800, 500}, {176, 0, 624, 500}},
        {"too wide and too high: the whole area", {261, 80, 624, 646}, {0, 0, 600, 400}, {0, 0, 600, 400}},
        {"on a second screen to the right", {1400, 80, 624, 646}, {1280, 0, 800, 500}, {1400, 0, 624, 500}},
        {"no area known: unchanged", {261, 80, 624, 646}, {}, {261, 80, 624, 646}},
    };
    for (const Case& c : cases) EXPECT_EQ(app::fittedFrame(c.designed, c.available), c.fitted) << c.name;
}

// On the tests' 1280 x 1024 screen at scale 1.
TEST(PlaceWindow, KeepsADesignTheScreenHoldsAndFitsOneItDoesNot) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1280, 1024));
    struct Case {
        const char* name;
        QPoint place;
        QSize client;
        QPoint placed;
        QSize placedClient;
    };
    // The second frame is 408 x 334 and only moves, to 872, 690. The third is 1408 x 1134, so it
    // goes to the corner and is cut to 1280 x 1024, which leaves a client area of 1272 x 990.
    const Case cases[] = {
        {"the main window's design",
         {app::kDesignedLeft, app::kDesignedTop},
         {app::kClientWidth, app::kClientHeight},
         {261, 80},
         {616, 612}},
        {"past the bottom right corner", {1000, 900}, {400, 300}, {1280 - 408, 1024 - 334}, {400, 300}},
        {"larger than the screen", {100, 100}, {1400, 1100}, {0, 0}, {1280 - 8, 1024 - 34}},
    };
    for (const Case& c : cases) {
        QWidget window;
        app::placeWindow(window, c.place, c.client, c.client + QSize(8, 34));
        // pos() is the corner of the frame, size() the area within it.
        EXPECT_EQ(window.pos(), c.placed) << c.name;
        EXPECT_EQ(window.size(), c.placedClient) << c.name;
    }
}

}  // namespace
