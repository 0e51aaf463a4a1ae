// The main window on a 1600 x 1000 screen at a desktop scale of 2 (QT_SCALE_FACTOR=2):
// 800 x 500 device-independent pixels, too small for the designed window. Its own
// program, since the scale and the screen are fixed when the application starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>

#include "app/application.h"
#include "tests/app/gui_support.h"

namespace {

using ScaledWindow = gui_test::ShownWindow;

TEST_F(ScaledWindow, OpensMovedAndShrunkIntoTheScreenWithItsLayoutUnchanged) {
    QScreen* screen = form->screen();
    // The 1600 x 1000 pixels divided by the scale of 2. The expected numbers below rest on this
    // area.
    ASSERT_EQ(screen->availableGeometry(), QRect(0, 0, 800, 500));
    ASSERT_EQ(screen->devicePixelRatio(), 2.0);
    // The designed frame is 624 wide, so the furthest left edge that fits is 800 - 624 = 176. The
    // top moves up to 0, and the height is then cut to the area's 500.
    EXPECT_EQ(form->pos(), QPoint(176, 0));
    // size() leaves out the frame, which takes 8 across and 34 down.
    EXPECT_EQ(form->size(), QSize(616, 500 - 34));
    EXPECT_TRUE(screen->availableGeometry().contains(form->frameGeometry())) << "the title bar and its close button";
    // Inside, everything as designed: it scrolls.
    EXPECT_EQ(form->clientArea()->size(), QSize(609, 605));
    EXPECT_EQ(form->RadioGroup3->geometry(), QRect(504, 8, 105, 105));
    EXPECT_EQ(form->Image2->geometry(), QRect(8, 184, 593, 401));
    EXPECT_TRUE(form->scroller()->verticalScrollBar()->isVisible());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ScaledWindow, EveryControlCanBeScrolledIntoViewOnTheScreen) {
    const QRect onScreen = form->screen()->availableGeometry();
    QWidget* viewport = form->scroller()->viewport();
    // Scrolling moves the controls and not the viewport, so its place on the screen is taken once.
    const QRect seen(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    ASSERT_TRUE(onScreen.contains(seen));
    const std::pair<const char*, QWidget*> controls[] = {
        {"Final size", form->RadioGroup3}, {"the slider", form->TrackBar1},   {"the result view", form->Image2},
        {"the credit line", form->Label2}, {"the source view", form->Image1}, {"Open", form->Button1},
    };
    for (const auto& [name, control] : controls) {
        form->scroller()->ensureWidgetVisible(control, 0, 0);
        // Read after the scrolling, which changes it. The whole control has to lie in the
        // viewport, so the result view, 401 high, must fit into the shortened window at once.
        const QRect placed(control->mapToGlobal(QPoint(0, 0)), control->size());
        EXPECT_TRUE(seen.contains(placed)) << name << " at " << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                           << placed.height();
    }
}

}  // namespace

int main(int argc, char** argv) {
    gui_test::useTestScreen("1600x1000");
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    // Takes GoogleTest's own options out of argv before the application object gets to see the
    // arguments.
    testing::InitGoogleTest(&argc, argv);
    app::Application application(argc, argv);
    return RUN_ALL_TESTS();
}
