#include "picture_io/save_picture.h"

#include <span>

#include "formats/jpeg/jpeg_encoder.h"
#include "platform/error.h"
#include "platform/file_replace.h"

namespace picture_io {

void savePicture(const platform::Raster* resultPicture, const std::string& fileName, int quality) {
    if (resultPicture == nullptr || resultPicture->empty()) throw platform::Error(kNothingToSaveMessage);
    // The file is created with the first bytes the encoder hands over, after libjpeg has
    // accepted the picture, and replaces the old one only when the whole file is written.
    platform::FileReplacement file(fileName);
    formats::jpeg::encodeJpeg(*resultPicture, quality, [&](std::span<const std::uint8_t> bytes) { file.write(bytes); });
    file.commit();
}

}  // namespace picture_io
