/*
 * Reduces a drag to one local path, giving nothing as soon as the count, the kind or the path does
 * not fit.
 */
#include "app/dropped_file.h"

#include <QList>
#include <QMimeData>
#include <QUrl>

namespace app {

std::optional<QString> droppedFileName(const QMimeData& data) {
    if (!data.hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return std::nullopt;
    const QString name = urls.first().toLocalFile();
    if (name.isEmpty()) return std::nullopt;
    return name;
}

}  // namespace app
