#pragma once

#include <cstdint>
#include <span>

#include "platform/graphic.h"
#include "platform/raster.h"

namespace picture_io {

// A bitmap: a raster with the pixel layout its BMP file gave. Drawing copies its pixels
// one to one at its own size (colour-table entries become their colours) and scales by
// nearest neighbour into a rectangle of another size.
class TBitmap : public platform::RasterGraphic {
public:
    TBitmap() = default;
    explicit TBitmap(platform::Raster raster) : RasterGraphic(std::move(raster)) {}
    // Decodes a BMP file; fails with the BMP reader's messages. 0 bytes give an empty bitmap.
    explicit TBitmap(std::span<const std::uint8_t> fileBytes);
};

}  // namespace picture_io
