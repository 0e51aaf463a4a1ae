#include "app/application.h"

#include <QEvent>
#include <QSettings>

#include "app/error_box.h"
#include "app/guarded_call.h"

namespace app {
namespace {

bool isPaintEvent(const QEvent* event) {
    return event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest || event->type() == QEvent::UpdateLater;
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // The title names the program (task list, window class, error boxes). It is not set as
    // the display name, which the platform would append to the window's own caption.
    setApplicationName(kApplicationTitle);
    // The name of its desktop entry, so a desktop (Wayland's app id) ties the window to it.
    setDesktopFileName(QStringLiteral("org.quorvex.quorvex"));
    // Without a folder of its own, settings go where nothing can be written or read.
    settingsFolder_ = runFolder_.isValid() ? runFolder_.path() : QStringLiteral("/dev/null/quorvex");
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settingsFolder_);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    if (isPaintEvent(event))
        runGuardedInPaint([&] { handled = QApplication::notify(receiver, event); });
    else
        runGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace app
