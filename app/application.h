#pragma once

#include <QApplication>
#include <QTemporaryDir>

namespace app {

// The toolkit's application object with the event loop's catch: a failure that escapes
// the handling of any event reaches the error box, and the loop goes on. Failures inside
// a paint are shown after it, never from within it.
//
// The program keeps nothing between runs: what Qt's own parts would store in the user's
// settings (the file dialog's last folder, history and column widths) goes to a folder
// of this run, removed at its end.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Where settings go during this run.
    QString settingsFolder() const { return settingsFolder_; }

private:
    QTemporaryDir runFolder_;
    QString settingsFolder_;
};

}  // namespace app
