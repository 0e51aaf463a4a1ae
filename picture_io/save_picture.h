#pragma once

#include <string>

#include "platform/raster.h"

namespace picture_io {

// What "Save" shows when there is no result picture yet.
inline constexpr const char* kNothingToSaveMessage = "There is no result picture to save yet; convert a picture first";

// The "Save" operation after its dialog: encodes the result picture at the JPEG
// quality and writes it under fileName exactly as given, replacing an existing file.
// The whole file is built in memory first, so a failed encoding leaves the file
// untouched. resultPicture is null (or empty) before the first conversion: that fails
// with kNothingToSaveMessage and writes nothing. Other failures are the encoder's
// "JPEG error #%d" and the writer's "Cannot create file "%s". %s".
void savePicture(const platform::Raster* resultPicture, const std::string& fileName, int quality);

}  // namespace picture_io
