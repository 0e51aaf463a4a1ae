#include "app/application.h"

#include <QEvent>

#include "app/error_box.h"
#include "app/guarded_call.h"

namespace app {
namespace {

bool isPaintEvent(const QEvent* event) {
    return event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest ||
           event->type() == QEvent::UpdateLater;
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // The title names the program (task list, window class, error boxes). It is not set as
    // the display name, which the platform would append to the window's own caption.
    setApplicationName(kApplicationTitle);
    setDesktopFileName(QStringLiteral("quorvex"));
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
