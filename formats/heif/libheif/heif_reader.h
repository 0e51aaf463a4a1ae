#pragma once

// The HEIF reader's libheif side, built into the HEIF module (heif_module_table.h) and
// linked directly only by its tests, benchmark and fuzz target.

#include <cstdint>
#include <span>

#include "formats/rgba/rgba_rows.h"
#include "platform/raster.h"

namespace formats::heif {

// The primary picture's size; fails as decodeHeif does when libheif cannot read the
// file's boxes.
rgba::DeclaredSize readHeifSize(std::span<const std::uint8_t> bytes);

// Decodes the primary picture of a HEIF file (HEIC, AVIF) with libheif into a 24-bit
// raster: more than 8 bits a sample reduced to 8, alpha (premultiplied or not) laid over
// white. The file's own transformations (rotation, mirroring, cropping) are applied, as
// the format requires: they are part of the picture, and libheif applies them. The
// Exif orientation tag is not applied on top (libheif leaves it alone as well), so the
// picture stands as HEIF readers show it; thumbnails and other pictures are not read.
//
// The picture has the size it is shown at: a crop reaching past the stored picture gives
// the part inside it, as libheif does.
//
// Fails with "HEIF image is not valid (<libheif's words>)", "HEIF image is too large
// (W x H pixels)" past maxPixels (the shown size), or the system's text when the memory
// for the pixels and libheif's own planes (for the stored size, in whole coding blocks)
// cannot be had.
platform::Raster decodeHeif(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels = rgba::kNoPixelLimit);

}  // namespace formats::heif
