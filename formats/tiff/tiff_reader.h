#pragma once

#include <cstdint>
#include <span>

#include "formats/rgba/rgba_rows.h"
#include "platform/raster.h"

namespace formats::tiff {

// Whether the bytes begin with a TIFF or BigTIFF header (either byte order).
bool looksLikeTiff(std::span<const std::uint8_t> bytes);

// The first page's size; fails as decodeTiff does when libtiff cannot open the file.
rgba::DeclaredSize readTiffSize(std::span<const std::uint8_t> bytes);

// Decodes the first page of a TIFF file with libtiff's RGBA interface into a 24-bit
// raster: every photometric and compression libtiff reads, 16-bit samples rounded to
// 8, alpha (associated or not) laid over white, the picture turned upright as the
// Orientation tag tells for flips. Later pages are not read. A file cut short (or a
// strip or tile whose data ends early) gives the rows stored before the first strip or
// row of tiles that cannot be read; the rest stay black, and the size is the declared one.
//
// Fails with "TIFF image is not valid (<libtiff's words>)" (also when no row can be
// read), "TIFF image is too large
// (W x H pixels)" past maxPixels, or the system's text when the memory for the pixels
// and libtiff's own strip or tile cannot be had. libtiff asks for no single block over
// 256 MB.
platform::Raster decodeTiff(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels = rgba::kNoPixelLimit);

}  // namespace formats::tiff
