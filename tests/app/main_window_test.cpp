/*
 * Checks the main window as it stands after start-up: where its controls lie, their first values,
 * the focus order, the keyboard behaviour, the fonts and the scrolling. The tests read the
 * controls directly and send real key and mouse events where behaviour matters, without opening a
 * picture. The fixture's form is already shown, which the focus, key and scroll bar checks depend
 * on. Many numbers hang together, so moving one control can affect the client size, the overlap
 * check and the scrolling test.
 */
#include <QApplication>
#include <QFontInfo>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include "app/unit1.h"
#include "tests/app/gui_support.h"

namespace {

// The window as the program shows it at start, with the four sheets in its working folder.
class MainWindow : public gui_test::ShownWindow {};

TEST_F(MainWindow, StartsWithoutAnErrorBox) { EXPECT_TRUE(boxes.boxes.empty()); }

TEST_F(MainWindow, HasItsCaptionPlaceAndClientSize) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quorvex"));
    EXPECT_EQ(form->size(), QSize(app::kClientWidth, app::kClientHeight));
    EXPECT_EQ(form->pos(), QPoint(261, 80));
    EXPECT_FALSE(form->isMaximized());
    EXPECT_FALSE(form->isMinimized());
    // The controls themselves give this size: RadioGroup3 ends at 504 + 105 = 609, TrackBar1 at
    // 232 + 377 = 609, and Label2 at 592 plus a line of 13 = 605.
    EXPECT_EQ(form->clientArea()->size(), QSize(609, 605));
}

TEST_F(MainWindow, PlacesEveryControlAsDesigned) {
    // The rectangles are relative to the client area, which is why the parent is checked along
    // with the geometry.
    struct Placed {
        const char* name;
        QWidget* control;
        QRect rect;
    };
    const Placed controls[] = {
        {"Image1", form->Image1, {8, 8, 209, 145}},
        {"Image2", form->Image2, {8, 184, 593, 401}},
        {"Button1", form->Button1, {232, 8, 75, 25}},
        {"Button2", form->Button2, {232, 40, 75, 25}},
        {"Button3", form->Button3, {232, 72, 75, 25}},
        {"RadioGroup1", form->RadioGroup1, {320, 8, 105, 105}},
        {"RadioGroup2", form->RadioGroup2, {432, 8, 65, 105}},
        {"RadioGroup3", form->RadioGroup3, {504, 8, 105, 105}},
        {"ProgressBar1", form->ProgressBar1, {8, 160, 593, 17}},
        {"TrackBar1", form->TrackBar1, {232, 136, 377, 17}},
    };
    for (const Placed& p : controls) {
        EXPECT_EQ(p.control->parentWidget(), form->clientArea()) << p.name;
        EXPECT_EQ(p.control->geometry(), p.rect) << p.name;
    }
    // Labels: at their place, one line high, as wide as their text, inside their design width.
    EXPECT_EQ(form->Label1->pos(), QPoint(240, 120));
    EXPECT_EQ(form->Label2->pos(), QPoint(8, 592));
    EXPECT_EQ(form->Label1->height(), 13);
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Compression quality"));
    // The label is as wide as its text, which depends on the font at hand, so only the upper limit
    // is fixed.
    EXPECT_LE(form->Label2->width(), 386);
    EXPECT_FALSE(form->Label2->text().isEmpty());
    // Nothing overlaps.
    for (const Placed& a : controls)
        for (const Placed& b : controls) {
            // A control always intersects itself and is left out. The pairs come in both orders,
            // which does no harm.
            if (a.control != b.control) {
                EXPECT_FALSE(a.rect.intersects(b.rect)) << a.name << " and " << b.name;
            }
        }
}

TEST_F(MainWindow, ShowsTheInitialChoicesAndEmptyViews) {
    EXPECT_EQ(form->Button1->text(), QStringLiteral("Open"));
    EXPECT_EQ(form->Button2->text(), QStringLiteral("Convert"));
    EXPECT_EQ(form->Button3->text(), QStringLiteral("Save"));
    EXPECT_EQ(form->RadioGroup1->title(), QStringLiteral("Symbol size"));
    EXPECT_EQ(form->RadioGroup2->title(), QStringLiteral("Brightness"));
    EXPECT_EQ(form->RadioGroup3->title(), QStringLiteral("Final size"));
    const QStringList items1 = {"4x4", "8x8", "16x16"};
    const QStringList items23 = {"x1", "x2", "x4"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(form->RadioGroup1->item(i)->text(), items1[i]);
        EXPECT_EQ(form->RadioGroup2->item(i)->text(), items23[i]);
        EXPECT_EQ(form->RadioGroup3->item(i)->text(), items23[i]);
    }
    // Item 1 is 8x8, while item 0 of the other two groups is x1. The conversion tests count on
    // these choices when they set none themselves.
    EXPECT_EQ(form->RadioGroup1->itemIndex(), 1);
    EXPECT_EQ(form->RadioGroup2->itemIndex(), 0);
    EXPECT_EQ(form->RadioGroup3->itemIndex(), 0);
    EXPECT_EQ(form->TrackBar1->position(), 80);
    EXPECT_EQ(form->TrackBar1->minimum(), 1);
    EXPECT_EQ(form->TrackBar1->maximum(), 100);
    // A page step of 2 is what the page key test below relies on.
    EXPECT_EQ(form->TrackBar1->pageStep(), 2);
    EXPECT_EQ(form->TrackBar1->tickPosition(), QSlider::TicksBelow);
    EXPECT_EQ(form->TrackBar1->tickInterval(), 1);
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    EXPECT_EQ(form->ProgressBar1->minimum(), 0);
    EXPECT_EQ(form->ProgressBar1->maximum(), 100);
    EXPECT_EQ(form->Image1->graphic(), nullptr);
    EXPECT_EQ(form->Image2->graphic(), nullptr);
    EXPECT_TRUE(form->OpenPictureDialog1->FileName.isEmpty());
    EXPECT_EQ(form->SavePictureDialog1->Filter, QStringLiteral("JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg"));
}

// The tab order test takes this as its starting point.
TEST_F(MainWindow, StartsWithTheFocusOnOpen) { EXPECT_EQ(QApplication::focusWidget(), form->Button1); }

TEST_F(MainWindow, TabVisitsTheControlsInDesignOrder) {
    // The groups are entered at their selected item; the progress bar never takes the focus.
    QWidget* expected[] = {
        form->Button2,   form->Button3, form->RadioGroup1->item(1), form->RadioGroup2->item(0), form->RadioGroup3->item(0),
        form->TrackBar1, form->Button1};
    for (QWidget* next : expected) {
        // The key goes to whichever control has the focus now, so a wrong step also throws off the
        // ones after it. Seven tabs from Button1 lead back to Button1, which shows that the order
        // is a closed ring.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
    }
    EXPECT_EQ(form->ProgressBar1->focusPolicy(), Qt::NoFocus);
}

TEST_F(MainWindow, ArrowKeysMoveTheSelectionWhichNeverClears) {
    QAbstractButton* item = form->RadioGroup1->item(1);
    item->setFocus();
    QTest::keyClick(item, Qt::Key_Down);
    EXPECT_EQ(form->RadioGroup1->itemIndex(), 2);
    // The selection and the focus move together, so the next key must go to the newly focused item
    // and no longer to the one held in item. Two steps up lead from 2 over 1 to 0.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(form->RadioGroup1->itemIndex(), 0);
    // Clicking the selected item again keeps it selected.
    QTest::mouseClick(form->RadioGroup1->item(0), Qt::LeftButton);
    EXPECT_EQ(form->RadioGroup1->itemIndex(), 0);
    // This click is in another group, and the checks after it show that RadioGroup1 keeps its own
    // 0 and RadioGroup2 its initial 0.
    QTest::mouseClick(form->RadioGroup3->item(2), Qt::LeftButton);
    EXPECT_EQ(form->RadioGroup3->itemIndex(), 2);
    // The groups are independent of each other.
    EXPECT_EQ(form->RadioGroup1->itemIndex(), 0);
    EXPECT_EQ(form->RadioGroup2->itemIndex(), 0);
}

// From the initial 80 the keys give 81, then 83, then 81 and 79. PageUp raises the value, and
// PageDown lowers it.
TEST_F(MainWindow, SliderMovesByOneWithArrowsAndByTwoWithPageKeys) {
    form->TrackBar1->setFocus();
    QTest::keyClick(form->TrackBar1, Qt::Key_Right);
    EXPECT_EQ(form->TrackBar1->position(), 81);
    QTest::keyClick(form->TrackBar1, Qt::Key_PageUp);
    EXPECT_EQ(form->TrackBar1->position(), 83);
    QTest::keyClick(form->TrackBar1, Qt::Key_PageDown);
    QTest::keyClick(form->TrackBar1, Qt::Key_PageDown);
    EXPECT_EQ(form->TrackBar1->position(), 79);
}

TEST_F(MainWindow, ButtonsAreNeitherDefaultNorCancel) {
    // An automatic default button would take Enter while the focus is elsewhere in the window.
    for (QPushButton* button : {static_cast<QPushButton*>(form->Button1), static_cast<QPushButton*>(form->Button2),
                                static_cast<QPushButton*>(form->Button3)}) {
        EXPECT_FALSE(button->autoDefault());
        EXPECT_FALSE(button->isDefault());
    }
    // Enter and Space press only the focused button; Esc presses none.
    int presses[3] = {0, 0, 0};
    // With null for signal, receiver and slot, this removes every connection of the button's
    // signals, so the real Convert and Save handlers do not run and only the counters react.
    QObject::disconnect(form->Button2, nullptr, nullptr, nullptr);
    QObject::disconnect(form->Button3, nullptr, nullptr, nullptr);
    QObject::connect(form->Button2, &QPushButton::clicked, [&] { ++presses[1]; });
    QObject::connect(form->Button3, &QPushButton::clicked, [&] { ++presses[2]; });
    form->Button2->setFocus();
    QTest::keyClick(form->Button2, Qt::Key_Return);
    QTest::qWait(300);  // the press is animated
    QTest::keyClick(form->Button2, Qt::Key_Space);
    QTest::keyClick(form->Button2, Qt::Key_Escape);
    // One press comes from Enter and one from Space; Esc adds none.
    EXPECT_EQ(presses[1], 2);
    EXPECT_EQ(presses[2], 0);
}

TEST_F(MainWindow, UsesASansFaceElevenPixelsHighAndASegmentedProgressBar) {
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_EQ(form->Button1->font().pixelSize(), 11);
    EXPECT_EQ(form->RadioGroup1->item(0)->font().pixelSize(), 11);
    // QFontInfo tells the size of the font really used, while font() gives the one asked for. Both
    // must be 11.
    EXPECT_EQ(QFontInfo(form->Label1->font()).pixelSize(), 11);
    // The segments come from the style, so a bar that took the desktop's style could draw one
    // solid strip instead.
    EXPECT_EQ(form->ProgressBar1->style()->name().toLower(), QStringLiteral("windows"));
    EXPECT_FALSE(form->ProgressBar1->isTextVisible());
}

TEST_F(MainWindow, DrawsTheProgressInSegments) {
    form->ProgressBar1->setPosition(50);
    const QImage bar = form->ProgressBar1->grab().toImage();
    const QColor highlight = form->ProgressBar1->palette().color(QPalette::Highlight);
    // Along the middle row: runs of the highlight colour separated by gaps, up to about half.
    int runs = 0;
    int lastLit = -1;
    bool inRun = false;
    for (int x = 0; x < bar.width(); ++x) {
        const bool lit = bar.pixelColor(x, bar.height() / 2) == highlight;
        // A run is counted where a lit pixel follows an unlit one, so a solid bar would give 1
        // however long it is.
        if (lit && !inRun) ++runs;
        if (lit) lastLit = x;
        inRun = lit;
    }
    EXPECT_GT(runs, 20);
    // Half of the bar's 593 pixels is about 296. The range leaves room for the frame and for a
    // last segment that does not end exactly there.
    EXPECT_GT(lastLit, 280);
    EXPECT_LT(lastLit, 310);
}

TEST_F(MainWindow, ScrollsWhenSmallerThanItsControlsAndKeepsPlacesWhenLarger) {
    form->resize(400, 300);
    // The scroll bars are shown or hidden while events are handled, so their state is read only
    // after this.
    QApplication::processEvents();
    EXPECT_TRUE(form->scroller()->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(form->scroller()->verticalScrollBar()->isVisible());
    EXPECT_GT(form->scroller()->horizontalScrollBar()->maximum(), 0);

    form->resize(1200, 900);
    QApplication::processEvents();
    EXPECT_FALSE(form->scroller()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(form->scroller()->verticalScrollBar()->isVisible());
    // In the larger window the client area keeps its size and its corner: it is neither stretched
    // nor centred, and the controls in it do not move.
    EXPECT_EQ(form->clientArea()->geometry(), QRect(0, 0, 609, 605));
    EXPECT_EQ(form->Image2->geometry(), QRect(8, 184, 593, 401));
}

}  // namespace
