#pragma once

#include <string>

#include "picture_io/picture.h"

namespace picture_io {

// "Open": reads the named file into a new graphic of the kind its extension selects and
// makes it the picture's graphic. On any failure (unknown extension, "Cannot open file
// "%s". %s", the kind's reader refusing the file) the error is raised and the picture
// keeps the graphic it had.
void openPicture(TPicture& picture, const std::string& fileName);

}  // namespace picture_io
