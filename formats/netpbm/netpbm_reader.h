#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "formats/rgba/rgba_rows.h"
#include "platform/raster.h"

namespace formats::netpbm {

// Whether the bytes begin with a Netpbm magic number, "P1" to "P7", and the white space
// (or comment) that must follow it.
bool looksLikeNetpbm(std::span<const std::uint8_t> bytes);

// The size the header declares, read without the raster; none when the header cannot be
// read (decodeNetpbm then says why).
std::optional<rgba::DeclaredSize> readNetpbmSize(std::span<const std::uint8_t> bytes);

// Decodes the first picture of a Netpbm file into a 24-bit raster: PBM, PGM and PPM,
// plain (P1, P2, P3) and raw (P4, P5, P6), and PAM (P7) of the tuple types
// BLACKANDWHITE, GRAYSCALE and RGB and their _ALPHA forms, alpha laid over white. A
// maximum value from 1 to 65535 (two bytes a sample, big-endian, past 255) is scaled
// to 255, rounded to nearest. A raster cut short is read as far as it goes, the rest of
// the picture black, as in a BMP file; later pictures of the file are not read.
//
// Fails with "<kind> image is not valid (<why>)", kind being PBM, PGM, PPM, PAM or
// Netpbm (no magic number), "<kind> image is too large (W x H pixels)" past maxPixels,
// or the system's text when the pixel memory cannot be had.
platform::Raster decodeNetpbm(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels = rgba::kNoPixelLimit);

}  // namespace formats::netpbm
