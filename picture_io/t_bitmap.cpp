/*
 * Decodes the BMP bytes during construction and keeps only the raster.
 */
#include "picture_io/t_bitmap.h"

#include "formats/bmp/bmp_reader.h"

namespace picture_io {

TBitmap::TBitmap(std::span<const std::uint8_t> fileBytes) : RasterGraphic(formats::bmp::decodeBmp(fileBytes)) {}

}  // namespace picture_io
