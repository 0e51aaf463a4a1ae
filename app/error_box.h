#pragma once

#include <memory>
#include <string>

#include <QString>

class QMessageBox;
class QWidget;

namespace app {

// The application title: the caption of every error box.
inline const QString kApplicationTitle = QStringLiteral("quorvex");

// A failure's message as the error box shows it (a final "." when the last character's
// code is above 46).
QString errorBoxText(const std::string& message);

// The box itself: caption "quorvex", the text, a stop icon, one OK button, modal to the
// whole application. Built apart from showing it so its settings can be checked.
std::unique_ptr<QMessageBox> buildErrorBox(const QString& text, QWidget* parent = nullptr);

// The window a box belongs to, so that the window manager places it over that window:
// the main window once it is shown, none before (a failure at start-up).
QWidget* errorBoxParent();

// Where the error boxes go. The window shows them modally; tests put a recorder here.
class ErrorBoxSink {
public:
    virtual ~ErrorBoxSink() = default;
    virtual void show(const QString& caption, const QString& text) = 0;
};

// The real box, shown modally: the sink in use unless a test has put another in place.
ErrorBoxSink& modalErrorBox();

// Replaces the sink for the life of the object (tests), restoring the previous one after.
class ScopedErrorBoxSink {
public:
    explicit ScopedErrorBoxSink(ErrorBoxSink& sink);
    ~ScopedErrorBoxSink();
    ScopedErrorBoxSink(const ScopedErrorBoxSink&) = delete;
    ScopedErrorBoxSink& operator=(const ScopedErrorBoxSink&) = delete;

private:
    ErrorBoxSink* previous_;
};

// Shows a failure now: releases the mouse capture, then the modal box.
void showErrorBox(const std::string& message);

// Shows a failure once the event being handled is done: for failures inside a paint,
// where a modal box must not open.
void showErrorBoxLater(const std::string& message);

}  // namespace app
