#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "formats/entry/row_reader.h"
#include "formats/rgba/rgba_rows.h"
#include "platform/raster.h"

namespace formats::png {

// Whether the bytes begin with the PNG signature.
bool looksLikePng(std::span<const std::uint8_t> bytes);

// The size IHDR declares; fails as decodePng does for a file whose chunks up to the
// pixel data libpng refuses.
rgba::DeclaredSize readPngSize(std::span<const std::uint8_t> bytes);

// Decodes a PNG file with libpng into a 24-bit raster: palette, grey and 16-bit
// samples (rounded to 8 bits) read as the colours they stand for, interlaced files
// whole, and alpha or a transparent colour laid over white. Gamma and colour
// profiles are not applied: the samples are taken as they stand. Every row of
// pixels must be in the file; what follows the last one is not read.
//
// Fails with "PNG image is not valid (<libpng's words>)", "PNG image is too large
// (W x H pixels)" for more than maxPixels pixels or a side past 2^24, or the
// system's text when the pixel memory cannot be had.
platform::Raster decodePng(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels = rgba::kNoPixelLimit);

// decodePng's pixels a few rows at a time, for a file that is not interlaced (null for
// one that is: its passes need the whole picture); the header's failures are decodePng's.
std::unique_ptr<RowReader> openPngRows(std::span<const std::uint8_t> bytes);

}  // namespace formats::png
