#include "app/error_box.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>

#include "platform/message_text.h"

namespace app {
namespace {

class ModalErrorBox : public ErrorBoxSink {
public:
    void show(const QString&, const QString& text) override { buildErrorBox(text)->exec(); }
};

ModalErrorBox modalErrorBox;
ErrorBoxSink* currentSink = &modalErrorBox;

}  // namespace

QString errorBoxText(const std::string& message) {
    return QString::fromStdString(platform::messageAsShown(message));
}

std::unique_ptr<QMessageBox> buildErrorBox(const QString& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

ScopedErrorBoxSink::ScopedErrorBoxSink(ErrorBoxSink& sink) : previous_(currentSink) { currentSink = &sink; }

ScopedErrorBoxSink::~ScopedErrorBoxSink() { currentSink = previous_; }

void showErrorBox(const std::string& message) {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    currentSink->show(kApplicationTitle, errorBoxText(message));
}

void showErrorBoxLater(const std::string& message) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [message] { showErrorBox(message); },
                              Qt::QueuedConnection);
}

}  // namespace app
