/*
 * Presses the window's Open, Convert and Save buttons with scripted file dialogs and recorded
 * error boxes, then checks the two pictures, the progress bar, the shared bitmaps and the written
 * files. A test sets the dialog's answer first, presses second and reads the effects last, because
 * the handler asks for the answer during the press. Requests and boxes pile up within a test, so
 * indexes count from its first dialog, including the one behind an opened picture. The last two
 * tests run the main window from start-up to exit through app::runMainWindow and act from a
 * callback that receives the form.
 */
#include <QApplication>
#include <QPointer>
#include <QTest>

#include <filesystem>

#include "app/shell.h"
#include "app/unit1.h"
#include "picture_io/save_picture.h"
#include "tests/app/gui_support.h"

namespace {

// Records every position the progress bar paints.
class PaintedPositions : public QObject {
public:
    // As an event filter on the bar, the recorder sees an event before the bar handles it. Qt
    // takes the filter off by itself when the recorder is destroyed.
    explicit PaintedPositions(QProgressBar* bar) : bar_(bar) { bar->installEventFilter(this); }
    std::vector<int> positions;

protected:
    // The value is read when the paint arrives, not when it was set, so two positions set between
    // two paints leave one entry, the later one. Returning false lets the bar go on and paint
    // itself; true would swallow the paint.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar_ && event->type() == QEvent::Paint) positions.push_back(bar_->value());
        return false;
    }

private:
    QProgressBar* bar_;
};

class Handlers : public gui_test::ShownWindow {};

TEST_F(Handlers, OpenCancelledKeepsThePictureAndSetsTheProgressToZero) {
    // Starting from 40 makes sure that the 0 checked below comes from the press and not from
    // start-up.
    form->ProgressBar1->setPosition(40);
    dialogs.cancel();
    press(form->Button1);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, app::FileDialogRequest::Kind::Open);
    EXPECT_EQ(dialogs.requests[0].filter, form->OpenPictureDialog1->Filter);
    EXPECT_EQ(form->Image1->graphic(), nullptr);
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Handlers, OpenOfferedTheFilterOfTheFormatList) {
    EXPECT_EQ(form->OpenPictureDialog1->Filter,
              QStringLiteral("All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|"
                             "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|"
                             "Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf"));
}

TEST_F(Handlers, OpenSucceededShowsThePictureSetsZeroAndOffersTheNameAgain) {
    form->ProgressBar1->setPosition(40);
    openBmp("red.bmp", 64, 48, platform::rgb(255, 0, 0));
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text.toStdString();
    ASSERT_NE(form->Image1->graphic(), nullptr);
    EXPECT_EQ(form->Image1->graphic()->width(), 64);
    EXPECT_EQ(form->Image1->graphic()->height(), 48);
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    const QImage shown = form->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The height is the limit in the 209 x 145 view: 64 * 145 / 48 = 193.3, cut to 193, by the
    // full 145.
    EXPECT_EQ(gui_test::boundsOf(shown, QColor(255, 0, 0)), QRect(0, 0, 193, 145));

    dialogs.cancel();
    press(form->Button1);
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].fileName, path("red.bmp"));
    EXPECT_EQ(form->Image1->graphic()->width(), 64);  // kept after the cancel
}

// A failed open must leave the 40 alone, while a cancelled or a successful one ends at 0. The
// handler therefore may not reset the bar before the picture has loaded.
TEST_F(Handlers, OpenFailedReportsKeepsThePictureAndTheProgress) {
    openBmp("first.bmp", 10, 10, platform::kWhite);
    form->ProgressBar1->setPosition(40);
    // Comparing the pointer shows that the very same object stays in the view; a second picture of
    // equal size would not pass.
    const platform::Graphic* before = form->Image1->graphic();

    // Empty bytes mean that no file is written for the case, which is how missing.bmp stays
    // missing. The message is compared whole, with its final stop: the extension message has none
    // after its bracket.
    struct Failure {
        std::string name;
        std::string bytes;
        QString message;
    };
    const Failure failures[] = {
        {"missing.bmp", "", QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(path("missing.bmp"))},
        {"not-a-bitmap.bmp", "XX not a bitmap at all", QStringLiteral("Bitmap image is not valid.")},
        {"picture.png", "anything", QStringLiteral("Unknown picture file extension (.png)")},
    };
    for (const Failure& f : failures) {
        if (!f.bytes.empty()) test_support::writeBytes(sheets / f.name, {f.bytes.begin(), f.bytes.end()});
        // Boxes of earlier rounds would still be in the recorder; clearing it makes the count of 1
        // below belong to this file alone.
        boxes.boxes.clear();
        dialogs.answer(path(f.name));
        press(form->Button1);
        ASSERT_EQ(boxes.boxes.size(), 1u) << f.name;
        EXPECT_EQ(boxes.boxes[0].text, f.message);
        EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("quorvex"));
        EXPECT_EQ(form->Image1->graphic(), before) << f.name;
        EXPECT_EQ(form->ProgressBar1->value(), 40) << f.name;
    }
    // The window goes on: the next press starts afresh.
    dialogs.cancel();
    press(form->Button1);
    EXPECT_EQ(form->ProgressBar1->value(), 0);
}

TEST_F(Handlers, AJpegThatFailsToDecodeAtItsFirstDisplayReportsAfterThePaint) {
    // An empty .jpg opens (0 x 0) and fails when first drawn (libjpeg code 42).
    test_support::writeBytes(sheets / "empty.jpg", {});
    dialogs.answer(path("empty.jpg"));
    press(form->Button1);
    ASSERT_TRUE(boxes.boxes.empty());
    // Opening does not decode the picture, so the view already holds the graphic although it can
    // never be drawn.
    ASSERT_NE(form->Image1->graphic(), nullptr);
    form->Image1->repaint();
    EXPECT_TRUE(boxes.boxes.empty());  // not from inside the paint
    // The failure waits in the event queue until here. The second paint and the second round of
    // events show that the same failure is not reported again.
    QCoreApplication::processEvents();
    form->Image1->repaint();
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("JPEG error #42."));
    // The window goes on.
    dialogs.cancel();
    press(form->Button1);
    EXPECT_EQ(form->ProgressBar1->value(), 0);
}

TEST_F(Handlers, ConvertShowsEveryProgressPositionWhileItRunsAndTheResultAfter) {
    openBmp("gray.bmp", 100, 100, platform::rgb(128, 128, 128));
    form->ProgressBar1->setPosition(50);  // so that the first cell's 0 is a new position
    // Attached after the bar was set to 50: the list must start at the first cell's 0, and a paint
    // of the 50 seen by the recorder would fail the comparison.
    PaintedPositions painted(form->ProgressBar1);
    press(form->Button2);
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text.toStdString();

    // Initial choices 8x8, x1, x1 on 100 x 100: columns 0 to 12, positions 0, 8, ... 96,
    // each painted at once, before the handler returned.
    std::vector<int> expected;
    // 100 / 8 is 12.5, so a thirteenth, partly filled column is converted too. Its position 12 * 8
    // = 96 is the last one.
    for (int u = 0; u <= 12; ++u) expected.push_back(u * 8);
    std::vector<int> seen;
    // The bar may paint one position several times, so neighbouring repeats are folded: 0, 0, 8
    // becomes 0, 8. A step back to an earlier position would stay in the list and fail.
    for (int p : painted.positions)
        if (seen.empty() || seen.back() != p) seen.push_back(p);
    EXPECT_EQ(seen, expected);
    // The bar rests at the last column's position; nothing moves it on to 100.
    EXPECT_EQ(form->ProgressBar1->value(), 96);

    ASSERT_NE(form->Image2->graphic(), nullptr);
    EXPECT_EQ(form->Image2->graphic()->width(), 100);
    EXPECT_EQ(form->Image2->graphic()->height(), 100);
    EXPECT_EQ(app::ResultBitmap.width(), 100);
    EXPECT_EQ(app::WorkBitmap.width(), 100);
}

TEST_F(Handlers, ConvertReadsTheChoicesWhenPressed) {
    openBmp("small.bmp", 10, 6, platform::kWhite);
    // Chosen after the picture was opened, so a handler that kept the choices from opening time
    // would still give 10 x 6 instead of 40 x 24.
    form->RadioGroup3->setItemIndex(2);  // x4
    press(form->Button2);
    ASSERT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(form->Image2->graphic()->width(), 40);
    EXPECT_EQ(form->Image2->graphic()->height(), 24);
}

TEST_F(Handlers, ConvertFailuresReachTheBoxAndKeepThePreviousResult) {
    press(form->Button2);  // nothing opened yet
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(form->Image2->graphic(), nullptr);

    openBmp("white.bmp", 8, 8, platform::kWhite);
    press(form->Button2);
    // Kept to prove by identity that the failing conversion below does not swap in a new or
    // half-made result.
    const platform::Graphic* result = form->Image2->graphic();
    ASSERT_NE(result, nullptr);
    const int progress = form->ProgressBar1->value();
    // The box from the very first press is still recorded and would make the count below 2.
    boxes.boxes.clear();
    form->RadioGroup1->setItemIndex(0);
    form->RadioGroup2->setItemIndex(2);
    form->RadioGroup3->setItemIndex(2);  // 4x4, x4, x4: the level divisor is 0
    press(form->Button2);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Division by zero."));
    EXPECT_EQ(form->Image2->graphic(), result);
    // The division fails before any cell moves the bar, so it keeps the position of the conversion
    // that worked.
    EXPECT_EQ(form->ProgressBar1->value(), progress);

    // The previous result is still the one "Save" writes.
    boxes.boxes.clear();
    dialogs.answer(path("kept.jpg"));
    press(form->Button3);
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text.toStdString();
    const auto bytes = test_support::readBytes(sheets / "kept.jpg");
    ASSERT_GT(bytes.size(), 4u);
    // FF D8 is the marker that opens a JPEG stream.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
}

TEST_F(Handlers, SaveSetsZeroFirstThenWritesAtTheSliderQuality) {
    openBmp("white.bmp", 16, 16, platform::kWhite);
    press(form->Button2);
    // A conversion leaves the bar above 0; without that, the zeros below would prove nothing.
    ASSERT_GT(form->ProgressBar1->value(), 0);
    form->TrackBar1->setValue(50);
    dialogs.answer(path("result"));  // no extension: saved under exactly this name
    press(form->Button3);
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text.toStdString();
    ASSERT_EQ(dialogs.requests.size(), 2u);
    // Request 0 was the open dialog behind openBmp, so the save dialog is request 1.
    // progressWhenAsked runs in step with the requests.
    const app::FileDialogRequest& request = dialogs.requests[1];
    EXPECT_EQ(request.kind, app::FileDialogRequest::Kind::Save);
    EXPECT_EQ(request.filter, QStringLiteral("JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg"));
    EXPECT_EQ(dialogs.progressWhenAsked[1], 0);  // set before the dialog opened
    EXPECT_EQ(form->ProgressBar1->value(), 0);

    const auto bytes = test_support::readBytes(sheets / "result");
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    // The first luminance quantizer entry is 16 at quality 50 (6 at the default 80).
    int firstEntry = -1;
    // A quantization segment starts with FF DB, then two length bytes and one byte for precision
    // and table number, so the first entry lies 5 bytes after the FF. The loop bound keeps that
    // index inside the file, and the search stops at the first table, the luminance one.
    for (std::size_t i = 0; i + 5 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDB) {
            firstEntry = bytes[i + 5];
            break;
        }
    // libjpeg scales its base tables by 100 percent at quality 50, which leaves the base value 16.
    // At 80 the scale is 200 - 2 * 80 = 40 percent, and (16 * 40 + 50) / 100 gives 6. If no table
    // is found, the -1 fails here.
    EXPECT_EQ(firstEntry, 16);
    EXPECT_FALSE(std::filesystem::exists(sheets / "result.jpg"));

    // The next save offers the last name again, and replaces the file without a question.
    dialogs.answer(path("result"));
    press(form->Button3);
    EXPECT_EQ(dialogs.requests[2].fileName, path("result"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Handlers, SaveWithNothingToSaveSaysSoBeforeAnyDialogOpens) {
    form->ProgressBar1->setPosition(30);
    dialogs.answer(path("early.jpg"));  // would be used if a dialog opened
    press(form->Button3);
    EXPECT_TRUE(dialogs.requests.empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, app::errorBoxText(picture_io::kNothingToSaveMessage));
    EXPECT_EQ(form->ProgressBar1->value(), 0);  // set first, as always
    EXPECT_FALSE(std::filesystem::exists(sheets / "early.jpg"));

    // An opened picture is not a result yet.
    openBmp("white.bmp", 8, 8, platform::kWhite);
    boxes.boxes.clear();
    press(form->Button3);
    // Opening a picture fills the first view but makes no result, so Save must still refuse before
    // it asks for a name.
    EXPECT_EQ(dialogs.requests.size(), 1u);  // the open dialog only
    EXPECT_EQ(boxes.texts(), std::vector<QString>{app::errorBoxText(picture_io::kNothingToSaveMessage)});
}

TEST_F(Handlers, SaveFailuresReachTheBoxAndWriteNothing) {
    openBmp("white.bmp", 8, 8, platform::kWhite);
    press(form->Button2);
    ASSERT_TRUE(boxes.boxes.empty());

    // Cancelled: nothing written, the progress at 0.
    dialogs.cancel();
    press(form->Button3);
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(sheets / "white-mosaic.jpg"));

    // A folder that does not exist.
    form->ProgressBar1->setPosition(30);
    // The parent folder is missing, so the dialog gives a name but creating the file fails. The 30
    // set before shows that the bar is reset even then.
    const QString target = path("no-such-folder/out.jpg");
    dialogs.answer(target);
    press(form->Button3);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The system's reason follows the fixed beginning and is left open here.
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(target)))
        << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    // A failed save does not take the converted picture out of the view.
    EXPECT_NE(form->Image2->graphic(), nullptr);
}

// The whole program run: start-up, the loop, shut-down.
TEST(ProgramRun, AMissingSheetGivesOneBoxBeforeTheWindowThenAWorkingWindow) {
    // The sheets, the box recorder and the scripted dialogs must be in place before the run,
    // because the sheets are loaded before the window appears.
    gui_test::SheetFolder sheets(3);  // no quorvex4.bmp
    gui_test::ErrorBoxRecorder boxes;
    gui_test::ScriptedDialogs dialogs;
    bool shownAfterTheBox = false;
    // -1 cannot come from the bar, so a queued call that never ran would not pass as 0.
    int progressAfterOpen = -1;
    // The cast is unchecked: the one application object of the test program has to be an
    // app::Application.
    auto& application = static_cast<app::Application&>(*QApplication::instance());
    const int exitCode = app::runMainWindow(application, {}, [&](app::TForm1& form) {
        shownAfterTheBox = form.isVisible() && boxes.boxes.size() == 1;
        // Queued, so that the press happens in the running event loop and not inside this
        // callback. The locals it writes outlive it, since runMainWindow returns only after the
        // loop has ended.
        QMetaObject::invokeMethod(
            &form,
            [&form, &progressAfterOpen, &dialogs] {
                form.ProgressBar1->setPosition(20);
                dialogs.cancel();
                QTest::mouseClick(form.Button1, Qt::LeftButton);
                progressAfterOpen = form.ProgressBar1->value();
                // Closing the window ends the loop; without it runMainWindow would not return and
                // the test would hang.
                form.close();
            },
            Qt::QueuedConnection);
    });
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_FALSE(boxes.boxes[0].mainWindowVisible);
    const std::string sheet = (sheets / "quorvex4.bmp").string();
    EXPECT_EQ(boxes.boxes[0].text.toStdString(), "Cannot open file \"" + sheet + "\". No such file or directory.");
    EXPECT_TRUE(shownAfterTheBox);
    EXPECT_EQ(progressAfterOpen, 0);
}

TEST(ProgramRun, ClosingRunsFormDestroyWhileTheControlsExistAndExitsWithZero) {
    gui_test::SheetFolder sheets;
    gui_test::ErrorBoxRecorder boxes;
    bool tableFreedBeforeControls = false;
    bool tableBuilt = false;
    // A QPointer turns null when its widget is destroyed, so it can be asked after the run without
    // touching a dead window.
    QPointer<QWidget> window;
    auto& application = static_cast<app::Application&>(*QApplication::instance());
    const int exitCode = app::runMainWindow(application, {}, [&](app::TForm1& form) {
        window = &form;
        // Checked in the callback because the table is freed again before runMainWindow returns.
        tableBuilt = app::TileTable.entry(1023) != nullptr && app::ResultBitmap.bitsPerPixel() == 24;
        // Button1 announces its own destruction, and at that moment the table must be empty
        // already. If the signal came too early or never, the flag would stay false and the test
        // would fail.
        QObject::connect(form.Button1, &QObject::destroyed, [&] {
            tableFreedBeforeControls = app::TileTable.entry(0) == nullptr && app::TileTable.entry(1023) == nullptr;
        });
        QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection);
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(tableBuilt);
    EXPECT_TRUE(tableFreedBeforeControls);
    EXPECT_TRUE(window.isNull());
    // The global pointer must be cleared with the window, or later code could follow it to a
    // destroyed form.
    EXPECT_EQ(app::Form1, nullptr);
}

}  // namespace
