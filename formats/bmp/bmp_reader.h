#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/raster.h"

namespace formats::bmp {

// Decodes the bytes of a BMP file into a raster with the file's size and pixel layout
// (run-length encoded files give an 8-bit or 4-bit indexed raster). 0 bytes give a
// raster without picture. Refusals fail with the reader's messages ("Stream read
// error", "Bitmap image is not valid", "System Error.  Code: %d.\n%s").
platform::Raster decodeBmp(std::span<const std::uint8_t> bytes);

// Reads and decodes a BMP file ("Cannot open file "%s". %s" when it cannot be read).
platform::Raster readBmpFile(const std::string& name);

}  // namespace formats::bmp
