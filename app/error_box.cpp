/*
 * Sends failure messages to a replaceable sink, by default a modal message box. showErrorBox calls
 * the current sink at once; showErrorBoxLater queues that call, so the sink is looked up when the
 * queued call runs, not when it is posted.
 */
#include "app/error_box.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>

#include "app/unit1.h"
#include "platform/message_text.h"

namespace app {
namespace {

class ModalErrorBox : public ErrorBoxSink {
public:
    // exec returns once the box is closed, and the temporary owner then deletes it.
    void show(const QString&, const QString& text) override { buildErrorBox(text, errorBoxParent())->exec(); }
};

ModalErrorBox modalErrorBoxSink;
ErrorBoxSink* currentSink = &modalErrorBoxSink;

}  // namespace

QString errorBoxText(const std::string& message) { return QString::fromStdString(platform::messageAsShown(message)); }

std::unique_ptr<QMessageBox> buildErrorBox(const QString& text, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok, parent);
    // Keeps a message containing markup characters from being read as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

ErrorBoxSink& modalErrorBox() { return modalErrorBoxSink; }

QWidget* errorBoxParent() { return Form1 && Form1->isVisible() ? Form1 : nullptr; }

ScopedErrorBoxSink::ScopedErrorBoxSink(ErrorBoxSink& sink) : previous_(currentSink) { currentSink = &sink; }

// Nested scopes must end in reverse order, or an older sink comes back too early.
ScopedErrorBoxSink::~ScopedErrorBoxSink() { currentSink = previous_; }

void showErrorBox(const std::string& message) {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    currentSink->show(kApplicationTitle, errorBoxText(message));
}

void showErrorBoxLater(const std::string& message) {
    // The lambda holds its own copy of the message, since the caller's string may be gone by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [message] { showErrorBox(message); }, Qt::QueuedConnection);
}

}  // namespace app
