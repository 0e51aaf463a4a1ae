/*
 * Checks what text a failure message becomes, how the message box is built, and that an exception
 * leaving a Qt event handler ends as a box while the event loop goes on. The event tests first put
 * an ErrorBoxRecorder on the stack, so a box is stored with the state around it instead of
 * opening, and then deliver events by hand. They rely on the application object that the test
 * program's main creates before it runs any test.
 */
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <new>
#include <stdexcept>
#include <system_error>

#include "app/error_box.h"
#include "platform/error.h"
#include "tests/app/gui_support.h"

namespace {

struct TextCase {
    std::string message;
    QString shown;
};

TEST(ErrorBoxText, AppendsAFullStopOnlyAfterCharactersAboveTheFullStop) {
    // The last character decides: a code above 46, the full stop's own, gets a full stop appended.
    // The blank (32), "!" (33), ")" (41), "," (44) and "-" (45) lie below and stay as they are,
    // while "3" (51) gets one. An empty message has no last character and stays empty.
    const TextCase cases[] = {
        {"Bitmap image is not valid", "Bitmap image is not valid."},
        {"Unknown picture file extension (.png)", "Unknown picture file extension (.png)"},
        {"Stream read error.", "Stream read error."},
        {"Stop!", "Stop!"},
        {"ends with a comma,", "ends with a comma,"},
        {"ends with a dash-", "ends with a dash-"},
        {"ends with a blank ", "ends with a blank "},
        {"ends with a slash/", "ends with a slash/."},  // "/" is 47
        {"JPEG error #53", "JPEG error #53."},
        {"Cannot open file \"/tmp/x.bmp\". No such file or directory",
         "Cannot open file \"/tmp/x.bmp\". No such file or directory."},
        {"", ""},
        {"\xC3\xA9", "\xC3\xA9."},  // a non-ASCII last character counts as above 46
    };
    for (const TextCase& c : cases) EXPECT_EQ(app::errorBoxText(c.message), c.shown) << c.message;
}

TEST(ErrorBoxWidget, IsAModalStopBoxWithOneOkButtonAndTheTitleAsCaption) {
    auto box = app::buildErrorBox(QStringLiteral("Bitmap image is not valid."));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("quorvex"));
    EXPECT_EQ(box->text(), QStringLiteral("Bitmap image is not valid."));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    // Plain text keeps a message that holds characters such as "<" or "&" from being read as
    // markup.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->informativeText().isEmpty());
    EXPECT_TRUE(box->detailedText().isEmpty());
}

// An object whose handling of a user event throws, as a handler would.
class ThrowingObject : public QObject {
public:
    bool throwStd = false;
    int handled = 0;

protected:
    bool event(QEvent* event) override {
        // Other event types take the normal path, so events that Qt itself sends to the object do
        // not throw.
        if (event->type() != QEvent::User) return QObject::event(event);
        // Counted before the throw, so the test can tell that both events arrived although neither
        // handler returned.
        ++handled;
        if (throwStd) throw std::runtime_error("std failure");
        throw platform::Error("Icon image is not valid");
    }
};

TEST(EventLoopCatch, AFailureEscapingAnEventReachesTheBoxAndTheLoopGoesOn) {
    gui_test::ErrorBoxRecorder boxes;
    ThrowingObject object;
    QEvent first(QEvent::User);
    // sendEvent calls the handler at once on this stack. That the next line is reached at all
    // shows that the exception was caught inside the delivery.
    QCoreApplication::sendEvent(&object, &first);
    object.throwStd = true;
    // A posted event must come from the heap, since Qt's queue owns it and deletes it after
    // delivery; an event passed to sendEvent may live on the stack.
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&object);

    EXPECT_EQ(object.handled, 2);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("quorvex"));
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Icon image is not valid."));
    EXPECT_EQ(boxes.boxes[1].text, QStringLiteral("std failure."));
}

TEST(EventLoopCatch, MemoryRunningOutIsShownAsTheSystemSaysIt) {
    // Neither a std::bad_alloc (a reader's library that could not get memory) nor a thread
    // the system would not start shows its own text.
    gui_test::ErrorBoxRecorder boxes;
    class OutOfMemory : public QObject {
    protected:
        bool event(QEvent* event) override {
            if (event->type() == QEvent::User) throw std::bad_alloc();
            // The second event type selects the other failure, so that one object covers both and
            // each gets a box of its own.
            if (event->type() == QEvent::Type(QEvent::User + 1))
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return QObject::event(event);
        }
    } object;
    QEvent allocation(QEvent::User);
    QCoreApplication::sendEvent(&object, &allocation);
    QEvent thread(QEvent::Type(QEvent::User + 1));
    QCoreApplication::sendEvent(&object, &thread);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Out of system resources."));
    EXPECT_EQ(boxes.boxes[1].text, QStringLiteral("Out of system resources."));
}

TEST(EventLoopCatch, ReleasesTheMouseCaptureBeforeTheBoxOpens) {
    gui_test::ErrorBoxRecorder boxes;
    QWidget window;
    window.resize(100, 100);
    window.show();
    window.grabMouse();
    // Without a real grab here the checks below would pass for no reason.
    ASSERT_EQ(QWidget::mouseGrabber(), &window);
    app::showErrorBox("Metafile is not valid");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The recorder reads the grab inside show(), so false means that the capture was given up
    // before the box. The next line shows that it is not taken back afterwards.
    EXPECT_FALSE(boxes.boxes[0].mouseGrabbed);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(EventLoopCatch, AFailureInAPaintIsShownAfterThePaintNotDuringIt) {
    gui_test::ErrorBoxRecorder boxes;
    class FailingPaint : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override { throw platform::Error("JPEG error #42"); }
    } widget;
    widget.resize(20, 20);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QCoreApplication::processEvents();
    // Showing the widget has already painted it and failed, so those boxes are delivered and
    // dropped before the repaint under test.
    boxes.boxes.clear();
    // repaint() paints before it returns. An empty list right after it shows that no box opened
    // within the paint; the next processEvents() delivers it.
    widget.repaint();
    EXPECT_TRUE(boxes.boxes.empty());
    QCoreApplication::processEvents();
    // Every failed paint posts its own box (the widget fails each time it paints).
    ASSERT_FALSE(boxes.boxes.empty());
    for (const auto& box : boxes.boxes) EXPECT_EQ(box.text, QStringLiteral("JPEG error #42."));
}

}  // namespace
