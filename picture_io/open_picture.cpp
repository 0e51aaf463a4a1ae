#include "picture_io/open_picture.h"

#include "picture_io/file_extension.h"
#include "picture_io/graphic_factory.h"
#include "platform/file_io.h"

namespace picture_io {

void openPicture(TPicture& picture, const std::string& fileName) {
    const formats::FormatEntry& format = windowFormatForFileName(fileName);
    // The whole file is read (and closed) before any reader looks at it.
    picture.setGraphic(readGraphic(format, platform::readWholeFile(fileName)));
}

}  // namespace picture_io
