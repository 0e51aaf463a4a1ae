/*
 * Checks how a picture is fitted into a view: first the rule that computes the shown rectangle,
 * then the painting done by app::TImage. The same table of cases drives both, so the computed size
 * and the painted pixels have to agree. Small fake pictures stand in for real formats to count
 * drawings, to fail on demand or to change their size after the first drawing. The view takes
 * ownership of a picture, draws it once into a cache and repaints from there until it is told of a
 * change.
 */
#include <QApplication>
#include <QImage>
#include <QPixmap>

#include "app/display_rule.h"
#include "app/picture_view.h"
#include "platform/error.h"
#include "tests/app/gui_support.h"

namespace {

const QColor kPictureRed(255, 0, 0);
// These two sizes match the geometry of Image1 and Image2 in the window; the rule tests below
// repeat them as plain numbers.
constexpr QSize kImage1Box(209, 145);
constexpr QSize kImage2Box(593, 401);

// A picture's size and the size it must have in each view. The side that fills its box first sets
// the scale and the other is cut, not rounded: 640 x 480 in 593 x 401 gives 401 * 640 / 480 =
// 534.7, so 534. A very narrow picture can shrink to a width of 0, as 1 x 1000 does.
struct DisplayCase {
    int width;
    int height;
    QSize inImage1;
    QSize inImage2;
};

// The shown sizes a user sees, from the window's design notes.
const DisplayCase kDisplayCases[] = {
    {640, 480, {193, 145}, {534, 401}}, {100, 50, {209, 104}, {593, 296}}, {50, 100, {72, 145}, {200, 401}},
    {300, 300, {145, 145}, {401, 401}}, {1, 1, {145, 145}, {401, 401}},    {209, 145, {209, 145}, {577, 401}},
    {6, 29, {29, 145}, {82, 401}},    // 30 in exact arithmetic
    {593, 57, {209, 20}, {593, 56}},  // 57 in exact arithmetic
    {1, 1000, {0, 145}, {0, 401}},
};

// The cases marked with their exact results pin down the order of the floating-point steps: 145 *
// 6 / 29 is exactly 30, yet 29 is expected. Rearranging the formula can change them by one pixel.
TEST(DisplayRule, GivesTheShownSizeAtTheTopLeftCorner) {
    for (const DisplayCase& c : kDisplayCases) {
        const platform::Rect one = app::displayRect(c.width, c.height, 209, 145);
        const platform::Rect two = app::displayRect(c.width, c.height, 593, 401);
        EXPECT_EQ(QSize(one.width(), one.height()), c.inImage1) << c.width << "x" << c.height;
        EXPECT_EQ(QSize(two.width(), two.height()), c.inImage2) << c.width << "x" << c.height;
        EXPECT_EQ(one.left, 0);
        EXPECT_EQ(one.top, 0);
    }
}

// A side of 0 gives no usable ratio and could end in a division by zero, so the rule falls back to
// the box. An empty JPEG opens as 0 x 0 and comes this way.
TEST(DisplayRule, ASideOfZeroGivesTheWholeBox) {
    for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 50}, std::pair{50, 0}}) {
        const platform::Rect r = app::displayRect(w, h, 209, 145);
        EXPECT_EQ(r.width(), 209);
        EXPECT_EQ(r.height(), 145);
    }
}

// A view of the given box, shown, whose painting is captured.
class ViewFixture : public ::testing::Test {
protected:
    // Converting to RGB32 gives a plain colour format, so pixels can be compared without regard to
    // transparency.
    QImage paintedBy(app::TImage& view) { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The fixture owns the view and the caller gets a plain pointer. It stays valid when more
    // views are added, since the vector moves only the owning pointers.
    app::TImage* viewOf(QSize box) {
        views_.push_back(std::make_unique<app::TImage>());
        app::TImage* view = views_.back().get();
        view->resize(box);
        view->show();
        return view;
    }

    std::vector<std::unique_ptr<app::TImage>> views_;
};

TEST_F(ViewFixture, PaintsEachPictureAtItsShownSizeAndNothingElse) {
    for (const DisplayCase& c : kDisplayCases) {
        for (auto [box, expected] : {std::pair{kImage1Box, c.inImage1}, std::pair{kImage2Box, c.inImage2}}) {
            app::TImage* view = viewOf(box);
            view->setGraphic(std::make_unique<platform::RasterGraphic>(
                test_support::solidRaster(c.width, c.height, platform::rgb(255, 0, 0))));
            const QImage painted = paintedBy(*view);
            ASSERT_EQ(painted.size(), box);
            const QRect red = gui_test::boundsOf(painted, kPictureRed);
            // A shown width or height of 0 must leave no red pixel at all, not even a line of one
            // pixel.
            if (expected.width() == 0 || expected.height() == 0) {
                EXPECT_TRUE(red.isEmpty()) << c.width << "x" << c.height << " shows " << red.width() << "x" << red.height();
                continue;
            }
            EXPECT_EQ(red, QRect(QPoint(0, 0), expected)) << c.width << "x" << c.height << " in " << box.width() << "x"
                                                          << box.height() << " shows " << red.width() << "x" << red.height();
            // The bounds alone would also fit a red frame or scattered dots, so the inside is
            // checked as well.
            EXPECT_TRUE(gui_test::allOfColor(painted, red, kPictureRed));
        }
    }
}

TEST_F(ViewFixture, AnEmptyViewPaintsNothing) {
    app::TImage* view = viewOf(kImage1Box);
    const QImage painted = paintedBy(*view);
    const QColor background = view->palette().color(view->backgroundRole());
    EXPECT_TRUE(gui_test::allOfColor(painted, painted.rect(), background));
}

TEST_F(ViewFixture, ScalesByTheNearestPixelWithoutSmoothing) {
    // Two columns, red then blue, enlarged to 209 x 104: each shown column takes one of them.
    platform::Raster two = test_support::solidRaster(2, 1, platform::rgb(255, 0, 0));
    two.setPixel(1, 0, platform::rgb(0, 0, 255));
    app::TImage* view = viewOf(kImage1Box);
    view->setGraphic(std::make_unique<platform::RasterGraphic>(two));
    const QImage painted = paintedBy(*view);
    EXPECT_TRUE(gui_test::allOfColor(painted, QRect(0, 0, 105, 104), kPictureRed));
    // Shown column x takes source column x * 2 / 209, cut to a whole number: column 104 gives 208
    // / 209 = 0 and is red, column 105 gives 210 / 209 = 1 and is blue. Smoothing would mix the
    // two near the border.
    EXPECT_TRUE(gui_test::allOfColor(painted, QRect(105, 0, 104, 104), QColor(0, 0, 255)));
}

TEST_F(ViewFixture, ReducesALargePictureByDroppingRowsAndColumns) {
    // 4 x 4 stripes (columns 0, 1 white, 2, 3 black, ...) shown in 145 x 145: the shown
    // column x takes source column x * 580 / 145 = 4x, always white.
    platform::Raster stripes = test_support::solidRaster(580, 580, platform::kBlack);
    // Just one column in four is white, so averaging, or a step off by one column, would bring in
    // black or grey.
    for (int x = 0; x < 580; x += 4)
        for (int y = 0; y < 580; ++y) stripes.setPixel(x, y, platform::kWhite);
    app::TImage* view = viewOf(kImage1Box);
    view->setGraphic(std::make_unique<platform::RasterGraphic>(stripes));
    const QImage painted = paintedBy(*view);
    EXPECT_TRUE(gui_test::allOfColor(painted, QRect(0, 0, 145, 145), QColor(255, 255, 255)));
}

// A picture that counts its drawings and can fail like a damaged JPEG.
class CountingGraphic : public platform::Graphic {
public:
    // The counter belongs to the test, since the view owns this picture and the test could not
    // safely ask it for the count.
    CountingGraphic(int* draws, bool fail) : draws_(draws), fail_(fail) {}
    int width() const override { return 40; }
    int height() const override { return 20; }
    void draw(platform::Raster& target, platform::Rect dest) override {
        // Counted before the throw, so a failed drawing counts as well.
        ++*draws_;
        if (fail_) throw platform::Error("JPEG error #61");
        for (int y = dest.top; y < dest.bottom; ++y)
            for (int x = dest.left; x < dest.right; ++x) target.setPixel(x, y, platform::rgb(255, 0, 0));
    }

private:
    int* draws_;
    bool fail_;
};

TEST_F(ViewFixture, DrawsThePictureOnceAndRepaintsFromItsCache) {
    int draws = 0;
    app::TImage* view = viewOf(kImage2Box);
    view->setGraphic(std::make_unique<CountingGraphic>(&draws, false));
    const QImage first = paintedBy(*view);
    // Repaints with an unchanged picture and size must not call draw again.
    for (int i = 0; i < 5; ++i) view->repaint();
    const QImage again = paintedBy(*view);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(first, again);
    EXPECT_EQ(gui_test::boundsOf(again, kPictureRed), QRect(0, 0, 593, 296));

    // The view cannot notice a change inside the picture, so it has to be told; the next paint
    // then draws afresh.
    view->pictureChanged();
    paintedBy(*view);
    EXPECT_EQ(draws, 2);
}

// Like an icon: the standard size until its first drawing chooses an image of its own size.
class ChoosingGraphic : public platform::Graphic {
public:
    int width() const override { return chosen_ ? 48 : 32; }
    int height() const override { return chosen_ ? 24 : 32; }
    void draw(platform::Raster& target, platform::Rect dest) override {
        // The first drawing changes what width and height report. The pixels are clipped to the
        // target, because the rectangle passed in may have been worked out from the old size.
        chosen_ = true;
        for (int y = std::max(dest.top, 0); y < std::min(dest.bottom, target.height()); ++y)
            for (int x = std::max(dest.left, 0); x < std::min(dest.right, target.width()); ++x)
                target.setPixel(x, y, platform::rgb(255, 0, 0));
    }

private:
    bool chosen_ = false;
};

TEST_F(ViewFixture, APictureWhoseSizeIsKnownOnlyAfterItsFirstDrawingIsShownAtThatSize) {
    app::TImage* view = viewOf(kImage1Box);
    view->setGraphic(std::make_unique<ChoosingGraphic>());
    // 48 x 24 fills the width: 209 * 24 / 48 = 104.5, cut to 104. A view that kept the first 32 x
    // 32 would show 145 x 145.
    EXPECT_EQ(gui_test::boundsOf(paintedBy(*view), kPictureRed), QRect(0, 0, 209, 104));
}

TEST_F(ViewFixture, AFailureOfTheFirstDrawingReachesTheBoxAfterThePaintAndOnce) {
    gui_test::ErrorBoxRecorder boxes;
    int draws = 0;
    app::TImage* view = viewOf(kImage1Box);
    view->setGraphic(std::make_unique<CountingGraphic>(&draws, true));
    const QImage painted = paintedBy(*view);
    EXPECT_TRUE(boxes.boxes.empty());  // not from inside the paint
    EXPECT_TRUE(gui_test::boundsOf(painted, kPictureRed).isEmpty());
    QCoreApplication::processEvents();
    // Asks for another paint after the failure: the view must neither try the broken picture again
    // nor queue a second box.
    view->repaint();
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("JPEG error #61."));
    EXPECT_EQ(draws, 1);
}

}  // namespace
