/*
 * Tries two resource paths, PNG before ICO, and returns the first that exists as an icon.
 */
#include "app/window_icon.h"

#include <QFile>

namespace app {

QIcon applicationIcon() {
    for (const char* name : {":/quorvex/quorvex.png", ":/quorvex/quorvex.ico"}) {
        const QString path = QString::fromLatin1(name);
        if (QFile::exists(path)) return QIcon(path);
    }
    return {};
}

}  // namespace app
