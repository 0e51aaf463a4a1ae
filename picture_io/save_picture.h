#pragma once

#include <string>

#include "platform/raster.h"

namespace picture_io {

// What "Save" shows when there is no result picture yet.
inline constexpr const char* kNothingToSaveMessage = "There is no result picture to save yet; convert a picture first";

// The "Save" operation after its dialog: encodes the result picture at the JPEG
// quality and writes it under fileName exactly as given, replacing an existing file.
// The encoded bytes go to a new file beside it as they are made, which takes the old
// file's place only when it is complete, so a failed encoding or write leaves the old
// file whole and no new file behind. resultPicture is null (or empty) before the first
// conversion: that fails with kNothingToSaveMessage and writes nothing. Other failures
// are the encoder's "JPEG error #%d" and the writer's "Cannot create file "%s". %s".
void savePicture(const platform::Raster* resultPicture, const std::string& fileName, int quality);

}  // namespace picture_io
