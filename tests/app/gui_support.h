#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <memory>

#include <QColor>
#include <QImage>
#include <QPushButton>
#include <QRect>
#include <QString>

#include "app/error_box.h"
#include "app/file_dialogs.h"
#include "app/unit1.h"
#include "platform/graphic.h"
#include "tests/support/test_support.h"

namespace gui_test {

// Before the application object exists: the offscreen platform (unless another was asked
// for) with one screen of tests/app/screens/<name>.json. Its own screen (800 x 800) is too
// narrow for the window's designed place, where it would be moved.
void useTestScreen(const std::string& name);

// Records the error boxes instead of showing them, with the state the program was in.
class ErrorBoxRecorder : public app::ErrorBoxSink {
public:
    struct Box {
        QString caption;
        QString text;
        bool mouseGrabbed;
        bool mainWindowVisible;
        bool busyCursor;  // an override cursor stood while the box showed
    };

    ErrorBoxRecorder() : scope_(*this) {}
    void show(const QString& caption, const QString& text) override;

    std::vector<Box> boxes;
    std::vector<QString> texts() const;

private:
    app::ScopedErrorBoxSink scope_;
};

// Answers the picture dialogs in place of a user, one scripted answer a dialog, and
// keeps what each dialog asked.
class ScriptedDialogs : public app::FileDialogRunner {
public:
    ScriptedDialogs() : scope_(*this) {}
    std::optional<QString> run(const app::FileDialogRequest& request, QWidget* parent) override;

    void answer(const QString& fileName) { answers.emplace_back(fileName); }
    void cancel() { answers.emplace_back(std::nullopt); }

    std::deque<std::optional<QString>> answers;
    std::vector<app::FileDialogRequest> requests;
    std::vector<int> progressWhenAsked;  // the main window's progress bar as the dialog opened
    std::vector<bool> busyWhenAsked;     // whether an override cursor stood as the dialog opened

private:
    app::ScopedFileDialogRunner scope_;
};

// A folder with the four glyph sheets (17 x 17, 24 bits, a white glyph on black), the
// process's working directory for the life of the object.
class SheetFolder {
public:
    explicit SheetFolder(int sheetsPresent = 4);
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

private:
    test_support::TempDir dir_;
    std::optional<test_support::ScopedWorkingDirectory> cwd_;
};

// The application's override cursor shape, or nothing when none stands.
std::optional<Qt::CursorShape> overrideCursorShape();

// The main window shown and active, as the program shows it, with the sheets in its
// working folder and the error boxes and dialogs answered by a recorder and a script.
class ShownWindow : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const std::string& name) const { return QString::fromStdString((sheets / name).string()); }
    void press(QPushButton* button);
    // Opens a one-colour BMP written into the sheets' folder through the open dialog.
    void openBmp(const std::string& name, int width, int height, platform::Color color);

    SheetFolder sheets;
    ErrorBoxRecorder boxes;
    ScriptedDialogs dialogs;
    std::unique_ptr<app::TForm1> form;
};

// The bounding box of the pixels of one colour in an image (empty when there are none),
// and whether every pixel inside it has that colour.
QRect boundsOf(const QImage& image, QColor color);
bool allOfColor(const QImage& image, QRect rect, QColor color);

// Writes a BMP file of one colour.
void writeSolidBmp(const std::filesystem::path& path, int width, int height, platform::Color color);

}  // namespace gui_test
