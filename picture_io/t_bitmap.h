#pragma once

#include <utility>

#include "platform/graphic.h"
#include "platform/raster.h"

namespace picture_io {

// A bitmap: a raster decoded whole when its file was opened (with the pixel layout a BMP
// file gave; 24-bit for the formats read through a library), or a conversion's result.
// Drawing copies its pixels one to one at its own size (colour-table entries become their
// colours) and scales by nearest neighbour into a rectangle of another size.
class TBitmap : public platform::RasterGraphic {
public:
    TBitmap() = default;
    explicit TBitmap(platform::Raster raster) : RasterGraphic(std::move(raster)) {}
};

}  // namespace picture_io
