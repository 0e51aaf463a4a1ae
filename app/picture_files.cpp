/*
 * Adapts Qt strings and file names to the std::string interface of the picture reader, leaving its
 * failures to the caller.
 */
#include "app/picture_files.h"

#include <QFile>

#include "picture_io/open_picture.h"
#include "picture_io/picture_format_list.h"

namespace app {

std::string systemFileName(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

QString openDialogFilter() { return QString::fromStdString(picture_io::openDialogFilter()); }

void openPictureFile(picture_io::TPicture& picture, const QString& fileName) {
    picture_io::openPicture(picture, systemFileName(fileName));
}

}  // namespace app
