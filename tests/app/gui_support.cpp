/*
 * Supplies what the window tests share: a fixed offscreen screen, an error box recorder, a
 * scripted file dialog, a folder of glyph sheets, and helpers that write and examine one-colour
 * pictures. ShownWindow joins them, and its recorder and script exist before SetUp() creates the
 * form. A dialog takes its answer from the front of a queue, so a test has to queue the answer
 * before it presses the button.
 */
#include "tests/app/gui_support.h"

#include <cstdlib>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "app/unit1.h"
#include "formats/bmp/bmp_writer.h"

namespace gui_test {

void useTestScreen(const std::string& name) {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    // Unset, empty and plain "offscreen" are replaced. Anything else, such as "xcb" or an
    // offscreen value that already names a configuration file, is kept.
    if (chosen && *chosen && std::string(chosen) != "offscreen") return;
    const std::string platform =
        "offscreen:configfile=" + (test_support::sourceDir() / "tests" / "app" / "screens" / (name + ".json")).string();
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
}

void ErrorBoxRecorder::show(const QString& caption, const QString& text) {
    // The state is read now, since the grab and the cursor may have changed by the time a test
    // looks. Tests without a main window leave app::Form1 null.
    boxes.push_back({caption, text, QWidget::mouseGrabber() != nullptr, app::Form1 && app::Form1->isVisible(),
                     overrideCursorShape().has_value()});
}

std::vector<QString> ErrorBoxRecorder::texts() const {
    std::vector<QString> result;
    for (const Box& box : boxes) result.push_back(box.text);
    return result;
}

std::optional<QString> ScriptedDialogs::run(const app::FileDialogRequest& request, QWidget*) {
    requests.push_back(request);
    progressWhenAsked.push_back(app::Form1 ? app::Form1->ProgressBar1->value() : -1);
    busyWhenAsked.push_back(overrideCursorShape().has_value());
    // With no answer left the dialog counts as cancelled.
    if (answers.empty()) return std::nullopt;
    const bool accepted = answers.front().has_value();
    // Copied before pop_front(), which destroys the element it comes from.
    const QString name = accepted ? *answers.front() : QString();
    answers.pop_front();
    if (!accepted) return std::nullopt;
    return name;
}

SheetFolder::SheetFolder(int sheetsPresent) {
    const char* names[] = {"quorvex.bmp", "quorvex2.bmp", "quorvex3.bmp", "quorvex4.bmp"};
    platform::Raster sheet = test_support::solidRaster(17, 17, platform::kBlack);
    for (int i = 4; i < 13; ++i) sheet.setPixel(i, i, platform::kWhite);
    const auto bytes = formats::bmp::encodeBmp24(sheet);
    // Sheets are left out from the end: 2 writes quorvex.bmp and quorvex2.bmp. The count must not
    // pass 4, the length of names.
    for (int i = 0; i < sheetsPresent; ++i) test_support::writeBytes(dir_ / names[i], bytes);
    cwd_.emplace(dir_.path());
}

std::optional<Qt::CursorShape> overrideCursorShape() {
    if (const QCursor* cursor = QApplication::overrideCursor()) return cursor->shape();
    return std::nullopt;
}

void ShownWindow::SetUp() {
    form = std::make_unique<app::TForm1>();
    // Set before the window shows, as the recorder and the script read this pointer.
    app::Form1 = form.get();
    form->show();
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

void ShownWindow::TearDown() {
    form.reset();
    app::Form1 = nullptr;
}

void ShownWindow::press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

void ShownWindow::openBmp(const std::string& name, int width, int height, platform::Color color) {
    writeSolidBmp(sheets / name, width, height, color);
    // Queued first, because the dialog runs inside the click.
    dialogs.answer(path(name));
    press(form->Button1);
}

QRect boundsOf(const QImage& image, QColor color) {
    // Starts as a null rectangle, which a union ignores. Pixels at (2,3) and (5,4) give x 2, y 3,
    // width 4, height 2.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

bool allOfColor(const QImage& image, QRect rect, QColor color) {
    // QRect's bottom and right are the last row and column inside it, hence "<=". An empty
    // rectangle gives true.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y) != color) return false;
    return true;
}

void writeSolidBmp(const std::filesystem::path& path, int width, int height, platform::Color color) {
    test_support::writeBytes(path, formats::bmp::encodeBmp24(test_support::solidRaster(width, height, color)));
}

}  // namespace gui_test
