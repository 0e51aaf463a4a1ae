#pragma once

#include <cstdint>
#include <vector>

#include "platform/raster.h"

namespace formats::bmp {

// The bytes of an uncompressed BMP file (40-byte header, bottom-up rows) holding the
// raster's colours at 24 bits per pixel, whatever its own layout. A picture whose file
// would pass the format's 4 GiB limit fails with "The picture is too large for a BMP file".
std::vector<std::uint8_t> encodeBmp24(const platform::Raster& raster);

}  // namespace formats::bmp
