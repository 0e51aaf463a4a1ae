// The window as a desktop user meets it: where the dialogs start, the busy cursor, the
// keys, files dropped or named on the command line, the error box's owner, the focus
// mark and the slider's value.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <filesystem>

#include "app/dialog_places.h"
#include "app/picture_files.h"
#include "app/picture_preview.h"
#include "app/qt_file_dialog.h"
#include "app/shell.h"
#include "app/wait_cursor.h"
#include "picture_io/save_picture.h"
#include "platform/error.h"
#include "tests/app/gui_support.h"

namespace {

using Desktop = gui_test::ShownWindow;

// ---- Where the dialogs start

TEST_F(Desktop, OpenStartsInThePicturesFolderThenOffersThePictureChosenLast) {
    // The answer is set before the press because the press asks for a file name straight away: the
    // request is already recorded when the next line counts it.
    dialogs.cancel();
    press(form->Button1);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].folder, app::firstDialogFolder());
    EXPECT_TRUE(dialogs.requests[0].fileName.isEmpty());
    // Never the working directory, where the glyph sheets are.
    EXPECT_NE(dialogs.requests[0].folder.toStdString(), sheets.path().string());

    // openBmp goes through the Open dialog itself, so it adds a request of its own. Request 0 is
    // the cancelled one above, request 1 comes from openBmp and request 2 is the one checked
    // below.
    openBmp("red.bmp", 4, 4, platform::rgb(255, 0, 0));
    dialogs.cancel();
    press(form->Button1);
    ASSERT_EQ(dialogs.requests.size(), 3u);
    EXPECT_EQ(dialogs.requests[2].fileName, path("red.bmp"));
    EXPECT_EQ(dialogs.requests[2].folder.toStdString(), sheets.path().string());
}

// Requests are numbered across Open and Save alike, so each index below counts the dialogs of
// openBmp too. The three saves differ in what came before them: nothing saved yet, the same
// picture saved already, and another picture opened after a save.
TEST_F(Desktop, SaveSuggestsNameMosaicBesideThePictureThenTheFolderSavedIntoLast) {
    test_support::TempDir out;
    openBmp("red.bmp", 4, 4, platform::rgb(255, 0, 0));
    // Button3 needs a finished result. Without this conversion it reports that there is nothing to
    // save and asks for no name.
    press(form->Button2);
    const QString chosen = QString::fromStdString((out / "best.jpg").string());
    dialogs.answer(chosen);
    press(form->Button3);
    // The streamed text is evaluated only when the assertion fails, which is when boxes[0] exists.
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text.toStdString();
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].fileName, path("red-mosaic.jpg"));
    EXPECT_EQ(dialogs.requests[1].folder.toStdString(), sheets.path().string());
    EXPECT_TRUE(std::filesystem::exists(out / "best.jpg"));

    // Saved again with the same picture open: the name chosen last.
    dialogs.cancel();
    // This is request 2, after the opening (0) and the first save (1). The whole chosen name
    // returns, best.jpg in the other folder, not the suggestion derived from red.bmp.
    press(form->Button3);
    EXPECT_EQ(dialogs.requests[2].fileName, chosen);

    // Another picture: its own name, where the last result went.
    openBmp("blue.bmp", 4, 4, platform::rgb(0, 0, 255));
    press(form->Button2);
    dialogs.cancel();
    press(form->Button3);
    // Open, save, save, open, save make five requests, so the last save is index 4.
    ASSERT_EQ(dialogs.requests.size(), 5u);
    // The two halves come from different places: the base name from the picture now open, the
    // folder from the last successful save rather than from where blue.bmp lies.
    EXPECT_EQ(dialogs.requests[4].fileName.toStdString(), (out / "blue-mosaic.jpg").string());
    EXPECT_EQ(dialogs.requests[4].folder.toStdString(), out.path().string());
    EXPECT_TRUE(boxes.boxes.empty());
}

// Each side is the smaller of the wanted size, 900 x 560, and the available side less the window
// frame. With 800 x 600 available and a frame of 4 x 60, the width is 800 - 4 = 796 and the height
// 600 - 60 = 540; without a frame the same screen cuts just the width, giving 800 x 560.
TEST(FileDialogSize, ShowsTheColumnsButNeverExceedsTheScreen) {
    struct Case {
        QSize available;
        QSize frame;
        QSize size;
    };
    const Case cases[] = {
        {{1920, 1040}, {0, 0}, {900, 560}}, {{1920, 1040}, {2, 30}, {900, 560}}, {{800, 600}, {0, 0}, {800, 560}},
        {{800, 600}, {4, 60}, {796, 540}},  {{640, 480}, {4, 28}, {636, 452}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::fileDialogSize(c.available, c.frame), c.size) << c.available.width() << "x" << c.available.height();
}

// The dialogs are built but not shown, so this checks what buildFileDialog sets up before any
// window system takes part.
TEST(FileDialog, OpensInTheRequestedFolderAtItsSize) {
    test_support::TempDir folder;
    const QString name = QString::fromStdString(folder.path().string());
    // Built without a parent, the dialog has no Qt owner to delete it, so the unique_ptr does.
    std::unique_ptr<QFileDialog> open(
        app::buildFileDialog({app::FileDialogRequest::Kind::Open, QStringLiteral("All (*.bmp)|*.bmp"), {}, name}, nullptr));
    EXPECT_EQ(open->directory().absolutePath(), name);
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Bounded by the real screen, so that the test also holds on a display smaller than the wanted
    // size.
    EXPECT_EQ(open->size(), app::kFileDialogSize.boundedTo(screen));

    // A name offered in a folder of its own goes with its folder.
    std::unique_ptr<QFileDialog> save(app::buildFileDialog(
        {app::FileDialogRequest::Kind::Save, QStringLiteral("J (*.jpg)|*.jpg"), name + "/x-mosaic.jpg", name}, nullptr));
    EXPECT_EQ(save->directory().absolutePath(), name);
    EXPECT_EQ(save->selectedFiles(), QStringList({name + "/x-mosaic.jpg"}));
}

// One file is enough: its long name competes with the other columns for width, and being the
// offered name it also has to appear in the preview without a click.
TEST(FileDialog, ListsSizesKindsAndDatesUncutAndPreviewsTheNameItOffers) {
    test_support::TempDir folder;
    gui_test::writeSolidBmp(folder / "a-picture-with-a-long-name.bmp", 300, 200, platform::kWhite);
    const QString name = QString::fromStdString(folder.path().string());
    const QString offered = name + "/a-picture-with-a-long-name.bmp";
    std::unique_ptr<QFileDialog> dialog(
        app::buildFileDialog({app::FileDialogRequest::Kind::Open, app::openDialogFilter(), offered, name}, nullptr));
    dialog->setViewMode(QFileDialog::Detail);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // The list is found by the object name Qt gives it inside its own widget dialog. Should that
    // name change or a native dialog be used, the lookup yields null and the assertion below stops
    // the test before the pointer is used.
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    // Qt's file system model reads folders in the background, so the row turns up some time after
    // the dialog is shown. Reading the model at once could find it empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 1; }));
    // Handles events still queued after the row arrived, so that the widths are read once the view
    // has reacted to it.
    QCoreApplication::processEvents();
    const QModelIndex row = list->model()->index(0, 0, list->rootIndex());
    // Starts at 1 because column 0, the name, is held to a different rule: it need not show its
    // text in full, but must be wider than column 1.
    for (int column = 1; column < list->header()->count(); ++column) {
        const QString text = row.siblingAtColumn(column).data().toString();
        ASSERT_FALSE(text.isEmpty()) << "column " << column;
        // Strictly greater, since a section exactly as wide as its text would leave no room for
        // the cell's margins.
        EXPECT_GT(list->header()->sectionSize(column), list->fontMetrics().horizontalAdvance(text))
            << "column " << column << ": " << text.toStdString();
    }
    EXPECT_GT(list->header()->sectionSize(0), list->header()->sectionSize(1));

    // Searched as a plain QWidget by object name, then cast. A missing widget and one of another
    // type both end as null.
    auto* preview = dynamic_cast<app::PicturePreview*>(dialog->findChild<QWidget*>(QStringLiteral("picturePreview")));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->captionText(), QStringLiteral(" (300x200)"));
}

// The cast relies on the test program having created its application object as app::Application;
// with a plain QApplication it would be undefined behaviour.
TEST(RunSettings, QtsOwnSettingsStayInAFolderOfTheRunNotInTheUsersHome) {
    auto& application = static_cast<app::Application&>(*QApplication::instance());
    ASSERT_FALSE(application.settingsFolder().isEmpty());
    // Where Qt's file dialog keeps its last folder, history and column widths.
    const QSettings dialogSettings(QSettings::UserScope, QStringLiteral("QtProject"));
    // The slash matters: without it a sibling such as /tmp/run2 would pass as lying inside
    // /tmp/run.
    EXPECT_TRUE(dialogSettings.fileName().startsWith(application.settingsFolder() + "/"))
        << dialogSettings.fileName().toStdString();
    EXPECT_FALSE(dialogSettings.fileName().startsWith(QDir::homePath() + "/"));
}

// ---- The busy cursor

// Records whether a busy cursor stands each time the progress bar paints.
class CursorAtPaint : public QObject {
public:
    // The recorder must stay alive while paints are to be recorded. When it is destroyed Qt drops
    // it from the widget's filters, so nothing has to be removed by hand.
    explicit CursorAtPaint(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    // One entry for each paint, in order; an empty optional means no override cursor stood at that
    // moment.
    std::vector<std::optional<Qt::CursorShape>> shapes;

protected:
    // Runs before the widget handles the event. Returning false passes the event on, so the bar
    // still paints as it would without the recorder.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) shapes.push_back(gui_test::overrideCursorShape());
        return false;
    }

private:
    QWidget* widget_;
};

TEST_F(Desktop, ConvertShowsTheBusyCursorWhileItWorksAndRestoresItAfter) {
    openBmp("gray.bmp", 64, 64, platform::rgb(128, 128, 128));
    form->ProgressBar1->setPosition(50);
    // Installed after the position is set, so a paint made inside that call is not counted as part
    // of the conversion.
    CursorAtPaint painted(form->ProgressBar1);
    press(form->Button2);
    ASSERT_TRUE(boxes.boxes.empty());
    // Without this the loop below would pass with nothing recorded, and the test would prove
    // nothing.
    ASSERT_FALSE(painted.shapes.empty());
    for (const auto& shape : painted.shapes) EXPECT_EQ(shape, Qt::WaitCursor);
    EXPECT_EQ(gui_test::overrideCursorShape(), std::nullopt);
}

// Covers two failures at different depths: one with no picture to work on, and one raised by the
// calculation itself. Each box notes whether the busy cursor stood when it opened, so restoring
// the cursor only after the user closes the box would fail here.
TEST_F(Desktop, AFailedConvertRestoresTheCursorBeforeItsBoxOpens) {
    press(form->Button2);  // nothing opened
    openBmp("white.bmp", 8, 8, platform::kWhite);
    form->RadioGroup1->setItemIndex(0);
    form->RadioGroup2->setItemIndex(2);
    form->RadioGroup3->setItemIndex(2);  // the level divisor is 0
    press(form->Button2);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, QStringLiteral("Division by zero."));
    for (const auto& box : boxes.boxes) EXPECT_FALSE(box.busyCursor) << box.text.toStdString();
    EXPECT_EQ(gui_test::overrideCursorShape(), std::nullopt);
}

// Both saves ask for a name first; the second then fails because its folder does not exist. The
// cursor therefore has to be usual at the question, usual again when the error box opens, and gone
// after either ending.
TEST_F(Desktop, SaveAsksWithTheUsualCursorAndRestoresItAfterSuccessAndFailure) {
    openBmp("white.bmp", 8, 8, platform::kWhite);
    press(form->Button2);
    dialogs.answer(path("ok.jpg"));
    press(form->Button3);
    dialogs.answer(path("no-such-folder/out.jpg"));
    press(form->Button3);
    // Entry 0 belongs to the dialog openBmp answered; entries 1 and 2 are the two saves.
    ASSERT_EQ(dialogs.busyWhenAsked.size(), 3u);
    EXPECT_FALSE(dialogs.busyWhenAsked[1]);
    EXPECT_FALSE(dialogs.busyWhenAsked[2]);
    EXPECT_TRUE(std::filesystem::exists(sheets / "ok.jpg"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Cannot create file")));
    EXPECT_FALSE(boxes.boxes[0].busyCursor);
    EXPECT_EQ(gui_test::overrideCursorShape(), std::nullopt);
}

TEST(WaitCursor, StandsForItsScopeAndGoesWithAFailure) {
    // The override cursor is shared by the whole application, so one left over from an earlier
    // test would spoil the checks below.
    ASSERT_EQ(gui_test::overrideCursorShape(), std::nullopt);
    try {
        app::WaitCursor busy;
        EXPECT_EQ(gui_test::overrideCursorShape(), Qt::WaitCursor);
        // Leaving the try block by the exception destroys busy before the handler runs, which is
        // what takes the cursor away.
        throw platform::Error("Stream read error");
    } catch (const platform::Error&) {}
    EXPECT_EQ(gui_test::overrideCursorShape(), std::nullopt);
}

// ---- Keys

// Every key the desktop binds to a command, and the usual one.
QList<QKeySequence> keysOf(QKeySequence::StandardKey command, QKeySequence usual) {
    // Bindings depend on the desktop and may lack the usual key or be empty. Appending it makes
    // the list non-empty, so callers may take first(), and the check beforehand avoids a duplicate
    // that would be pressed twice.
    QList<QKeySequence> keys = QKeySequence::keyBindings(command);
    if (!keys.contains(usual)) keys.append(usual);
    return keys;
}

TEST_F(Desktop, CtrlOAndTheDesktopsOpenKeysPressOpen) {
    const QList<QKeySequence> keys = keysOf(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O));
    for (const QKeySequence& key : keys) {
        // Moved off 0 before each key, so that the 0 checked below must come from this key's run
        // and not from the one before.
        form->ProgressBar1->setPosition(30);
        dialogs.cancel();
        QTest::keySequence(form.get(), key);
        EXPECT_EQ(form->ProgressBar1->value(), 0) << key.toString().toStdString();  // "Open" ran to its end
    }
    // Exactly one request for each key: a key that does nothing, or one that triggers the command
    // twice, breaks the count.
    ASSERT_EQ(dialogs.requests.size(), static_cast<std::size_t>(keys.size()));
    for (const auto& request : dialogs.requests) EXPECT_EQ(request.kind, app::FileDialogRequest::Kind::Open);
}

TEST_F(Desktop, CtrlSAndTheDesktopsSaveKeysPressSave) {
    const QList<QKeySequence> keys = keysOf(QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S));
    // Any one key will do for the case without a result; the loop below tries them all once there
    // is something to save.
    QTest::keySequence(form.get(), keys.first());  // nothing to save yet: the message, no dialog
    EXPECT_EQ(boxes.texts(), std::vector<QString>{app::errorBoxText(picture_io::kNothingToSaveMessage)});
    EXPECT_TRUE(dialogs.requests.empty());

    openBmp("white.bmp", 8, 8, platform::kWhite);
    press(form->Button2);
    for (const QKeySequence& key : keys) {
        dialogs.cancel();
        QTest::keySequence(form.get(), key);
    }
    // The extra request is the one openBmp made. It is an Open at index 0, so the loop over the
    // saves starts at 1.
    ASSERT_EQ(dialogs.requests.size(), static_cast<std::size_t>(keys.size()) + 1);
    for (std::size_t i = 1; i < dialogs.requests.size(); ++i)
        EXPECT_EQ(dialogs.requests[i].kind, app::FileDialogRequest::Kind::Save);
}

TEST_F(Desktop, CtrlQAndTheDesktopsQuitKeysCloseTheWindow) {
    for (const QKeySequence& key : keysOf(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q))) {
        // The previous key closed the window, so it is shown again for the next one.
        form->show();
        QApplication::setActiveWindow(form.get());
        // The window system grants activation in its own time, and keys sent before that might not
        // reach the window's commands.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTest::keySequence(form.get(), key);
        EXPECT_FALSE(form->isVisible()) << key.toString().toStdString();
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// The letters of the three commands without Ctrl, and Ctrl or Alt with a key that is not a
// command. The final visibility check covers Q, which would otherwise close the window without
// leaving a request or a box.
TEST_F(Desktop, PlainLettersAndOtherControlKeysPressNothing) {
    for (const QKeySequence& key : {QKeySequence(Qt::Key_O), QKeySequence(Qt::Key_S), QKeySequence(Qt::Key_Q),
                                    QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::ALT | Qt::Key_O)})
        QTest::keySequence(form.get(), key);
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(form->isVisible());
}

// ---- Drops

// A drag of the given data over the window, dropped; whether the window took it.
struct DragResult {
    bool enterAccepted;
    bool dropAccepted;
    // The action as the window left it on the drop event, which tells the drag's source whether
    // the file was copied or moved.
    Qt::DropAction action;
};

// Both events are sent directly and handled before the call returns. The drop is sent even if the
// enter was refused, which a real drag would not do, so that the window's answer to each is tested
// by itself. Copy and move are both offered by default, leaving the choice to the window.
DragResult dragAndDrop(QWidget& window, const QMimeData& data, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
    const QPoint at(300, 400);  // over the result view
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    // Starts the drop as refused, so that it counts as accepted only if a handler says so.
    drop.setAccepted(false);
    QCoreApplication::sendEvent(&window, &drop);
    return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

// Builds file URLs, the form in which file managers hand over dragged files. The caller owns the
// data.
std::unique_ptr<QMimeData> filesData(const QStringList& files) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& file : files) urls.append(QUrl::fromLocalFile(file));
    data->setUrls(urls);
    return data;
}

TEST_F(Desktop, APictureDroppedOntoTheWindowOpensAsOpenWould) {
    gui_test::writeSolidBmp(sheets / "dropped.bmp", 64, 48, platform::rgb(255, 0, 0));
    form->ProgressBar1->setPosition(40);
    // The data is a temporary that dies at the end of this statement, while the picture opens
    // later from the event loop. The window therefore has to keep the file's name itself.
    const DragResult result = dragAndDrop(*form, *filesData({path("dropped.bmp")}));
    EXPECT_TRUE(result.enterAccepted);
    EXPECT_TRUE(result.dropAccepted);
    EXPECT_EQ(result.action, Qt::CopyAction);  // never a move: the file stays where it is
    // Lets the opening that the drop put off take place; before this the picture need not be
    // there.
    QCoreApplication::processEvents();
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text.toStdString();
    ASSERT_NE(form->Image1->graphic(), nullptr);
    EXPECT_EQ(form->Image1->graphic()->width(), 64);
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    EXPECT_TRUE(std::filesystem::exists(sheets / "dropped.bmp"));

    // Open then offers it, and Save suggests a name for it.
    dialogs.cancel();
    press(form->Button1);
    // The drop asked no dialog, so this press makes the first request.
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].fileName, path("dropped.bmp"));
    press(form->Button2);
    dialogs.cancel();
    press(form->Button3);
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].fileName, path("dropped-mosaic.jpg"));
}

// Each name is first tried through Open and then dropped, and the two messages are compared, so
// the test does not depend on their wording. The names cover wrong contents, an extension that is
// not supported, a missing file, and a missing file without an extension.
TEST_F(Desktop, ABadFileDroppedFailsWithTheMessageOpenGivesAndKeepsThePicture) {
    openBmp("first.bmp", 10, 10, platform::kWhite);
    // Kept to compare identity: after a failure the very same picture object must still be in
    // place, not an equal copy.
    const platform::Graphic* before = form->Image1->graphic();
    test_support::writeBytes(sheets / "not-a-bitmap.bmp", {'X', 'X', 1, 2, 3});
    test_support::writeBytes(sheets / "picture.png", {1, 2, 3});
    for (const char* name : {"not-a-bitmap.bmp", "picture.png", "missing.jpg", "notes"}) {
        // A successful opening ends with the bar at 0, so the 40 still there at the end shows that
        // neither failed attempt touched it.
        form->ProgressBar1->setPosition(40);
        boxes.boxes.clear();
        dialogs.answer(path(name));
        press(form->Button1);
        ASSERT_EQ(boxes.boxes.size(), 1u) << name;
        // Copied out, because the list holding the box is cleared before the drop.
        const QString openSays = boxes.boxes[0].text;

        boxes.boxes.clear();
        const DragResult result = dragAndDrop(*form, *filesData({path(name)}));
        EXPECT_TRUE(result.dropAccepted) << name;  // checked as Open checks, not refused at the door
        EXPECT_TRUE(boxes.boxes.empty()) << "the box opens after the drop is over";
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.boxes.size(), 1u) << name;
        EXPECT_EQ(boxes.boxes[0].text, openSays);
        EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("quorvex"));
        EXPECT_TRUE(boxes.boxes[0].mainWindowVisible);
        EXPECT_EQ(form->Image1->graphic(), before) << name;
        EXPECT_EQ(form->ProgressBar1->value(), 40) << name;
    }
}

TEST_F(Desktop, DragsOfSeveralFilesAddressesTextOrMovesOnlyAreRefused) {
    // Both files are valid pictures, so a refusal below can only come from the kind of drag and
    // not from the contents.
    gui_test::writeSolidBmp(sheets / "a.bmp", 4, 4, platform::kWhite);
    gui_test::writeSolidBmp(sheets / "b.bmp", 4, 4, platform::kWhite);
    auto web = std::make_unique<QMimeData>();
    web->setUrls({QUrl(QStringLiteral("https://example.org/a.bmp"))});
    auto text = std::make_unique<QMimeData>();
    // The text is the full name of a picture that exists, and still it must not be taken for a
    // dropped file.
    text->setText(path("a.bmp"));
    struct Case {
        const char* what;
        std::unique_ptr<QMimeData> data;
        Qt::DropActions offered;
    };
    Case cases[] = {
        {"two files", filesData({path("a.bmp"), path("b.bmp")}), Qt::CopyAction},
        {"a web address", std::move(web), Qt::CopyAction},
        {"text", std::move(text), Qt::CopyAction},
        {"a move only", filesData({path("a.bmp")}), Qt::MoveAction},
    };
    // By reference, since a Case owns its data through a unique_ptr and cannot be copied.
    for (const Case& c : cases) {
        const DragResult result = dragAndDrop(*form, *c.data, c.offered);
        EXPECT_FALSE(result.enterAccepted) << c.what;
        EXPECT_FALSE(result.dropAccepted) << c.what;
    }
    // An opening wrongly put off until after the drop would show up here, before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Image1->graphic(), nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(std::filesystem::exists(sheets / "a.bmp"));
}

// ---- A file on the command line

TEST(CommandLine, TheFirstArgumentIsThePictureAsAFullName) {
    // Relative names are resolved against the working directory, so the test moves into a folder
    // of its own for its duration.
    test_support::TempDir dir;
    test_support::ScopedWorkingDirectory cwd(dir.path());
    // Read back from the system rather than taken from dir: if the temporary path contains a
    // symbolic link, the two spellings differ and the comparison would fail.
    const QString here = QString::fromStdString(std::filesystem::current_path().string());
    // The first element is the program's own name and is skipped; an empty argument counts as
    // none. Only a file URL is decoded, so %20 becomes a blank there, while # and ? in a plain
    // path stay part of the name.
    const std::pair<QStringList, QString> cases[] = {
        {{"quorvex"}, QString()},
        {{"quorvex", ""}, QString()},
        {{"quorvex", "/pictures/a.jpg"}, "/pictures/a.jpg"},
        {{"quorvex", "a.jpg"}, here + "/a.jpg"},
        {{"quorvex", "../b.bmp"}, QFileInfo(here + "/../b.bmp").absoluteFilePath()},
        {{"quorvex", "file:///pictures/with%20blank.jpg"}, "/pictures/with blank.jpg"},
        {{"quorvex", "/pictures/odd#name?.jpg"}, "/pictures/odd#name?.jpg"},
        {{"quorvex", "/pictures/first.jpg", "/pictures/second.jpg"}, "/pictures/first.jpg"},
    };
    for (const auto& [arguments, picture] : cases)
        EXPECT_EQ(app::pictureFromCommandLine(arguments), picture) << arguments.join(' ').toStdString();
}

// Runs the whole program with a picture given, until the picture has had its chance to
// open; what the window held when it was first shown and at the end.
struct StartRun {
    bool emptyWhenShown = false;
    const platform::Graphic* opened = nullptr;
    // Taken while the window is still open, so the tests need not follow the opened pointer once
    // the run has ended. It stays -1 if nothing opened.
    int openedWidth = -1;
    int exitCode = -1;
};

StartRun runWithPicture(const QString& picture, gui_test::ErrorBoxRecorder& boxes) {
    StartRun run;
    auto& application = static_cast<app::Application&>(*QApplication::instance());
    // Blocks until the window closes, which is why the locals captured by reference below outlive
    // every use. The callback receives the window once it is shown.
    run.exitCode = app::runMainWindow(application, picture, [&](app::TForm1& form) {
        // Noted before the timer starts: a picture opened, or an error reported, ahead of the
        // window being shown would make this false.
        run.emptyWhenShown = form.Image1->graphic() == nullptr && boxes.boxes.empty();
        // A child of the form, so it is deleted along with it.
        auto* poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, &form, [&form, &run, &boxes, poll, started = QTime::currentTime()] {
            const bool done = form.Image1->graphic() || !boxes.boxes.empty();
            // Waits for a picture or an error box, but gives up after five seconds, so a run in
            // which neither comes ends with a failed check instead of hanging.
            if (!done && started.msecsTo(QTime::currentTime()) < 5000) return;
            poll->stop();
            run.opened = form.Image1->graphic();
            if (run.opened) run.openedWidth = run.opened->width();
            // Closing the window ends the run and lets runMainWindow return its exit code.
            form.close();
        });
        poll->start(10);
    });
    return run;
}

TEST(CommandLine, APictureGivenOpensOnceTheWindowIsShown) {
    gui_test::SheetFolder sheets;
    gui_test::ErrorBoxRecorder boxes;
    gui_test::writeSolidBmp(sheets / "given.bmp", 30, 20, platform::rgb(0, 0, 255));
    const StartRun run = runWithPicture(QString::fromStdString((sheets / "given.bmp").string()), boxes);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.emptyWhenShown);
    EXPECT_EQ(run.openedWidth, 30);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The file is turned down for its extension, so its three bytes do not matter. The exit code of 0
// shows that the failure did not end the program: the window stayed until the poll closed it.
TEST(CommandLine, ABadPictureGivenIsReportedOverTheShownWindowWhichRunsOn) {
    gui_test::SheetFolder sheets;
    gui_test::ErrorBoxRecorder boxes;
    test_support::writeBytes(sheets / "given.png", {1, 2, 3});
    const StartRun run = runWithPicture(QString::fromStdString((sheets / "given.png").string()), boxes);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.opened, nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Unknown picture file extension (.png)"));
    EXPECT_TRUE(boxes.boxes[0].mainWindowVisible);
}

// ---- The error box's owner

TEST_F(Desktop, TheErrorBoxBelongsToTheMainWindowAndIsModalToTheWholeApplication) {
    // A copy of what the box looked like while it was up, since the box itself may be gone when
    // the checks run.
    struct Seen {
        bool found = false;
        QWidget* parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    } seen;
    // The real box, closed once it is up.
    QTimer::singleShot(0, [&seen] {
        // The timer is queued before the box opens and fires inside the box's own event loop,
        // because showErrorBox does not return until the box is closed. If no message box is up,
        // found stays false and the assertion reports it.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen = {true, box->parentWidget(), box->windowModality(), box->windowTitle(), box->icon()};
        // Without this the box would wait for a user and the test would not end.
        box->accept();
    });
    {
        // Puts the real box in place for this block only, so that the check runs against an actual
        // QMessageBox instead of a recorded one.
        app::ScopedErrorBoxSink modal(app::modalErrorBox());
        app::showErrorBox("Bitmap image is not valid");
    }
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.parent, form.get());
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    EXPECT_EQ(seen.caption, QStringLiteral("quorvex"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(app::errorBoxParent(), form.get());

    // Before the window is shown (a failure at start-up) the box has no owner.
    form->hide();
    // Hiding the window stands in for a start-up failure: errorBoxParent depends on whether the
    // window is visible, not just on whether it exists.
    EXPECT_EQ(app::errorBoxParent(), nullptr);
}

// ---- The focus mark and the slider

TEST_F(Desktop, TheFocusMarkShowsOnOpenFromTheStart) {
    ASSERT_EQ(QApplication::focusWidget(), form->Button1);
    // Qt styles may leave out the focus mark until the keyboard has been used; this attribute on
    // the window tells them to draw it from the beginning.
    EXPECT_TRUE(form->testAttribute(Qt::WA_KeyboardFocusChange));
    const QImage focused = form->Button1->grab().toImage();
    // The button is pictured before and after losing the focus, with nothing else changed between,
    // so a difference in the images is the mark.
    form->Button2->setFocus(Qt::OtherFocusReason);
    const QImage unfocused = form->Button1->grab().toImage();
    EXPECT_FALSE(focused == unfocused) << "the mark is drawn, not only remembered";
}

TEST_F(Desktop, TheSliderShowsItsValueWhileMovedWithKeys) {
    form->TrackBar1->setFocus();
    EXPECT_FALSE(QToolTip::isVisible());
    // The moves build on one another, so their order matters. From the starting value 80, Right
    // gives 81, PageUp adds 2 for 83, Left gives 82, and Home and End go to the limits 1 and 100.
    const std::pair<Qt::Key, const char*> moves[] = {
        {Qt::Key_Right, "81"}, {Qt::Key_PageUp, "83"}, {Qt::Key_Left, "82"}, {Qt::Key_Home, "1"}, {Qt::Key_End, "100"}};
    for (const auto& [key, shown] : moves) {
        QTest::keyClick(form->TrackBar1, key);
        EXPECT_TRUE(QToolTip::isVisible()) << shown;
        EXPECT_EQ(QToolTip::text(), QString::fromLatin1(shown));
        EXPECT_EQ(QString::number(form->TrackBar1->position()), QString::fromLatin1(shown));
    }
    // The tip belongs to the whole application; left standing, it would upset tests that expect
    // none.
    QToolTip::hideText();
}

TEST_F(Desktop, TheSliderShowsItsValueWhileDragged) {
    // Filled by hand because QSlider's own initStyleOption is protected. The option has to match
    // the slider's range, value and ticks, or the handle would be computed in the wrong place.
    QStyleOptionSlider option;
    option.initFrom(form->TrackBar1);
    option.minimum = form->TrackBar1->minimum();
    option.maximum = form->TrackBar1->maximum();
    option.sliderPosition = option.sliderValue = form->TrackBar1->value();
    option.orientation = Qt::Horizontal;
    option.tickPosition = form->TrackBar1->tickPosition();
    const QRect thumb =
        form->TrackBar1->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, form->TrackBar1);
    // Pressed at the middle of the handle, so that a drag begins; a press on the groove beside it
    // would move the slider in another way.
    QTest::mousePress(form->TrackBar1, Qt::LeftButton, Qt::NoModifier, thumb.center());
    QTest::mouseMove(form->TrackBar1, thumb.center() - QPoint(60, 0));
    // Reads the position of the handle during the drag. The exact number depends on the style and
    // the slider's width, so the test asks only that it be below the starting 80 and that the tip
    // agree with it.
    const int dragged = form->TrackBar1->sliderPosition();
    EXPECT_LT(dragged, 80);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QString::number(dragged));
    QTest::mouseRelease(form->TrackBar1, Qt::LeftButton, Qt::NoModifier, thumb.center() - QPoint(60, 0));
    EXPECT_EQ(form->TrackBar1->position(), dragged);
    QToolTip::hideText();
}

// The counterpart of the two tests above: the value changes here as well, but not by the user's
// hand, so a tip tied to every change of value would fail.
TEST_F(Desktop, SetByTheProgramTheSliderShowsNoTip) {
    form->TrackBar1->setValue(50);
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(Desktop, ScreenReadersGetTheSlidersNameAndValue) {
    // The interface belongs to Qt's accessibility cache and must not be deleted here.
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(form->TrackBar1);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->text(QAccessible::Name), QStringLiteral("Compression quality"));
    ASSERT_NE(slider->valueInterface(), nullptr);
    EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), 80);
    EXPECT_EQ(slider->valueInterface()->minimumValue().toInt(), 1);
    EXPECT_EQ(slider->valueInterface()->maximumValue().toInt(), 100);
    form->TrackBar1->setFocus();
    // Moves the slider after the interface was obtained, to show that it reports the current
    // value, as a number and as text, and not the one it had when queried.
    QTest::keyClick(form->TrackBar1, Qt::Key_Right);
    EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), 81);
    EXPECT_EQ(slider->text(QAccessible::Value), QStringLiteral("81"));
    QToolTip::hideText();
}

}  // namespace
