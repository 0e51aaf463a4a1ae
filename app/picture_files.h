#pragma once

#include <string>

#include <QString>

#include "picture_io/picture.h"

namespace app {

// The file name as the system spells it (the bytes the file functions take).
std::string systemFileName(const QString& fileName);

// The open dialog's filter, in pairs notation, from the picture format list.
QString openDialogFilter();

// "Open": reads the file into a graphic of the kind its extension selects and makes it
// the picture's graphic; on failure the picture keeps its graphic and the failure
// propagates.
void openPictureFile(picture_io::TPicture& picture, const QString& fileName);

}  // namespace app
