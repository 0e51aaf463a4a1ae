/*
 * Turns the command line into a picture name and runs the main window from creation to
 * destruction.
 */
#include "app/shell.h"

#include <memory>

#include <QFileInfo>
#include <QUrl>

#include "app/window_icon.h"

namespace app {

QString pictureFromCommandLine(const QStringList& arguments) {
    if (arguments.size() < 2 || arguments[1].isEmpty()) return {};
    const QString& given = arguments[1];
    const QUrl url(given);
    // A plain path such as "pics/a.png" has no file scheme, so it is kept as typed and made
    // absolute against the current folder.
    const QString path = url.isLocalFile() ? url.toLocalFile() : given;
    return QFileInfo(path).absoluteFilePath();
}

int runMainWindow(Application& application, const QString& picture, const std::function<void(TForm1&)>& whenShown) {
    application.setWindowIcon(applicationIcon());
    auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->setWindowIcon(applicationIcon());
    if (!picture.isEmpty()) form->openPictureWhenShown(picture);
    form->show();
    form->activateWindow();
    if (whenShown) whenShown(*form);
    application.exec();
    form->hide();
    // The window's destructor runs here, while Form1 still points to it.
    form.reset();
    Form1 = nullptr;
    return 0;
}

}  // namespace app
