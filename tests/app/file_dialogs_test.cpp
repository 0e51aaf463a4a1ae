/*
 * Tests the file dialogs from the filter string to the preview pane. A filter string is turned
 * into Qt name filters and given to a built QFileDialog, whose child widgets are then read to
 * learn what a user would see. These dialogs are built but not executed; the test that calls
 * Execute gets its answers from ScriptedDialogs. The preview tests write small files into a
 * temporary folder and drive the pane directly or through the dialog's currentChanged signal.
 */
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "app/file_dialogs.h"
#include "app/picture_files.h"
#include "app/picture_preview.h"
#include "app/qt_file_dialog.h"
#include "tests/app/gui_support.h"

namespace {

// Texts and patterns alternate between the bars, so these four pieces make two choices.
const QString kSaveFilter = QStringLiteral("JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg");

// The preview pane added to a dialog (found by name: the pane declares no meta-object).
app::PicturePreview* previewOf(QFileDialog& dialog) {
    // A missing child gives null, and dynamic_cast keeps it null, so callers can test the result
    // for the pane's presence.
    return dynamic_cast<app::PicturePreview*>(dialog.findChild<QWidget*>(QStringLiteral("picturePreview")));
}

QStringList shownFilterTexts(QFileDialog& dialog) {
    // This object name belongs to Qt's own widget dialog, so the lookup needs a dialog that is not
    // the platform's native one. Without the combo the list stays empty and the caller's
    // comparison fails.
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QStringList texts;
    if (combo)
        for (int i = 0; i < combo->count(); ++i) texts.append(combo->itemText(i));
    return texts;
}

TEST(NameFilters, KeepTheShownTextAndGiveQtItsBlankSeparatedPatterns) {
    EXPECT_EQ(app::qtNameFilters(kSaveFilter),
              QStringList({"JPEG Image File (*.jpg) (*.jpg)", "JPEG Image File (*.jpeg) (*.jpeg)"}));
    // Semicolons become blanks only in the added brackets: "*.a;*.b" is kept in the shown text and
    // repeated as "(*.a *.b)", the last brackets being where Qt looks for patterns.
    EXPECT_EQ(app::qtNameFilters(QStringLiteral("All (*.a;*.b)|*.a;*.b|Bs (*.b)|*.b")),
              QStringList({"All (*.a;*.b) (*.a *.b)", "Bs (*.b) (*.b)"}));
    EXPECT_TRUE(app::qtNameFilters(QString()).isEmpty());
}

TEST(SaveDialog, ShowsTheFilterAsWrittenAndNeitherAddsAnExtensionNorAsksBeforeReplacing) {
    std::unique_ptr<QFileDialog> dialog(app::buildFileDialog(
        {app::FileDialogRequest::Kind::Save, kSaveFilter, QStringLiteral("/tmp/last.jpg"), QString()}, nullptr));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    // With no default suffix, a name typed without an extension comes back without one.
    EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
    // The combo must show the text without the second brackets that qtNameFilters adds for Qt.
    EXPECT_EQ(shownFilterTexts(*dialog), QStringList({"JPEG Image File (*.jpg)", "JPEG Image File (*.jpeg)"}));
    EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("JPEG Image File (*.jpg)"));
    EXPECT_EQ(dialog->selectedFiles(), QStringList({"/tmp/last.jpg"}));
    EXPECT_TRUE(dialog->windowTitle().isEmpty() || !dialog->windowTitle().contains(QStringLiteral("Quorvex")));
}

TEST(OpenDialog, ShowsTheSevenChoicesOfTheFormatListAndAcceptsATypedName) {
    std::unique_ptr<QFileDialog> dialog(
        app::buildFileDialog({app::FileDialogRequest::Kind::Open, app::openDialogFilter(), QString(), QString()}, nullptr));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    // ExistingFile would make Qt itself refuse a name that is not on disk; AnyFile leaves that to
    // the caller.
    EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);  // a typed name comes back as it is
    EXPECT_EQ(shownFilterTexts(*dialog),
              QStringList({"All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)", "JPEG Image File (*.jpg)", "JPEG Image File (*.jpeg)",
                           "Bitmaps (*.bmp)", "Icons (*.ico)", "Enhanced Metafiles (*.emf)", "Metafiles (*.wmf)"}));
    EXPECT_NE(previewOf(*dialog), nullptr);
}

// The names the dialog lists in a folder under its selected filter.
QStringList listedNames(QFileDialog& dialog, const QString& folder) {
    dialog.setDirectory(folder);
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (!view) return {};
    QStringList names;
    // Qt's file system model reads folders in the background, so rows arrive only while events are
    // processed. The wait ends at four names, the number the caller expects; a listing with more
    // also ends it and then fails the caller's comparison.
    const bool listed = QTest::qWaitFor([&] {
        // Each attempt starts afresh, otherwise names from earlier polls would be counted again.
        names.clear();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            names.append(view->model()->index(row, 0, root).data().toString());
        return names.size() >= 4;
    });
    // ADD_FAILURE does not leave the function, so the partial list is still returned and compared.
    if (!listed) ADD_FAILURE() << "the dialog listed only " << names.join(QStringLiteral(", ")).toStdString();
    names.sort();
    return names;
}

TEST(OpenDialog, ListsThePicturesOfTheSelectedChoiceInAnyLetterCase) {
    test_support::TempDir dir;
    // One byte of content is enough because the listing goes by name. Four of the six match:
    // "b.JPEG" and "c.Bmp" despite their capitals, but not "d.txt" or "e.png".
    for (const char* name : {"a.jpg", "b.JPEG", "c.Bmp", "d.txt", "e.png", "f.wmf"}) test_support::writeBytes(dir / name, {1});
    std::unique_ptr<QFileDialog> dialog(
        app::buildFileDialog({app::FileDialogRequest::Kind::Open, app::openDialogFilter(), QString(), QString()}, nullptr));
    EXPECT_EQ(listedNames(*dialog, QString::fromStdString(dir.path().string())),
              QStringList({"a.jpg", "b.JPEG", "c.Bmp", "f.wmf"}));
}

TEST(PictureDialog, KeepsTheAcceptedNameAndOffersItAgain) {
    // Must stand before Execute is called, so that the script answers in place of a real dialog.
    gui_test::ScriptedDialogs dialogs;
    QWidget owner;
    app::TOpenPictureDialog dialog(app::openDialogFilter(), &owner);
    dialogs.answer(QStringLiteral("/pictures/a.jpg"));
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, QStringLiteral("/pictures/a.jpg"));
    dialogs.cancel();
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, QStringLiteral("/pictures/a.jpg"));  // a cancel keeps it
    // A cancelled dialog is recorded too, hence two requests; the assertion guards the indexing
    // below.
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_TRUE(dialogs.requests[0].fileName.isEmpty());
    // The second request already carries the name accepted in the first run.
    EXPECT_EQ(dialogs.requests[1].fileName, QStringLiteral("/pictures/a.jpg"));
}

class Preview : public ::testing::Test {
protected:
    QString path(const std::string& name) const { return QString::fromStdString((dir / name).string()); }
    test_support::TempDir dir;
};

TEST_F(Preview, ShowsAReadablePictureWithItsSize) {
    gui_test::writeSolidBmp(dir / "red.bmp", 64, 48, platform::rgb(255, 0, 0));
    app::PicturePreview preview;
    preview.showFile(path("red.bmp"));
    EXPECT_EQ(preview.captionText(), QStringLiteral(" (64x48)"));
    EXPECT_TRUE(preview.panelText().isEmpty());
    EXPECT_TRUE(preview.hasPicture());
    EXPECT_TRUE(preview.previewButton()->isEnabled());
    EXPECT_EQ(preview.previewButton()->toolTip(), QStringLiteral("Preview"));
}

TEST_F(Preview, SaysNoneForWhatItCannotShow) {
    test_support::writeBytes(dir / "broken.bmp", {'B', 'X', 1, 2, 3});
    test_support::writeBytes(dir / "notes.txt", {'h', 'i'});
    gui_test::writeSolidBmp(dir / "good.bmp", 4, 4, platform::kWhite);
    app::PicturePreview preview;
    // A damaged bitmap, a file that is no picture, a missing file and no selection at all.
    for (const char* name : {"broken.bmp", "notes.txt", "missing.jpg", ""}) {
        // A good picture comes first each time, so the checks prove that the old picture is
        // cleared and not merely that a new pane starts empty.
        preview.showFile(path("good.bmp"));
        ASSERT_TRUE(preview.hasPicture());
        // The empty entry needs a null QString, since path("") would name the folder itself.
        preview.showFile(*name ? path(name) : QString());
        EXPECT_EQ(preview.captionText(), QStringLiteral("Picture:")) << name;
        EXPECT_EQ(preview.panelText(), QStringLiteral("(None)")) << name;
        EXPECT_FALSE(preview.hasPicture()) << name;
        EXPECT_FALSE(preview.previewButton()->isEnabled()) << name;
    }
}

TEST_F(Preview, FollowsTheDialogsSelectionAndOpensAWindowClosedWithEscape) {
    gui_test::writeSolidBmp(dir / "blue.bmp", 30, 20, platform::rgb(0, 0, 255));
    std::unique_ptr<QFileDialog> dialog(
        app::buildFileDialog({app::FileDialogRequest::Kind::Open, app::openDialogFilter(), QString(), QString()}, nullptr));
    app::PicturePreview* preview = previewOf(*dialog);
    ASSERT_NE(preview, nullptr);
    // Emitting the signal by hand stands for a user's selection, so the dialog need not be shown.
    emit dialog->currentChanged(path("blue.bmp"));
    EXPECT_EQ(preview->captionText(), QStringLiteral(" (30x20)"));

    QWidget* window = preview->openPreviewWindow();
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* picture = window->findChild<QLabel*>();
    ASSERT_NE(picture, nullptr);
    // The picture is shown at its own size, 30 by 20, not scaled to the window.
    EXPECT_EQ(picture->pixmap().size(), QSize(30, 20));
    QTest::keyClick(window, Qt::Key_Escape);
    // The window is still read after Escape, so closing must hide it without deleting it at once.
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
