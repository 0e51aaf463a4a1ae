#pragma once

#include <QApplication>

namespace app {

// The toolkit's application object with the event loop's catch: a failure that escapes
// the handling of any event reaches the error box, and the loop goes on. Failures inside
// a paint are shown after it, never from within it.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace app
