#include "picture_io/save_picture.h"

#include <cstdint>
#include <vector>

#include "formats/jpeg/jpeg_encoder.h"
#include "platform/error.h"
#include "platform/file_replace.h"

namespace picture_io {

void savePicture(const platform::Raster* resultPicture, const std::string& fileName, int quality) {
    if (resultPicture == nullptr || resultPicture->empty()) throw platform::Error(kNothingToSaveMessage);
    // The buffer and everything of the encoder are released on every path by their owners.
    const std::vector<std::uint8_t> file = formats::jpeg::encodeJpeg(*resultPicture, quality);
    platform::writeFile(fileName, file);
}

}  // namespace picture_io
