#pragma once

#include <cstdint>
#include <span>

#include "formats/rgba/rgba_rows.h"
#include "platform/raster.h"

namespace formats::gif {

// Whether the bytes begin with "GIF87a" or "GIF89a".
bool looksLikeGif(std::span<const std::uint8_t> bytes);

// The canvas size the screen descriptor declares (0 when the file leaves it to the
// frame); fails as decodeGif does when giflib cannot open the file.
rgba::DeclaredSize readGifSize(std::span<const std::uint8_t> bytes);

// Decodes the first frame of a GIF file with giflib onto its canvas, a 24-bit raster:
// the frame's colours from its own colour table or the file's, its transparent colour
// and the canvas outside the frame white (as the work raster shows a transparent
// picture), interlaced frames in their order. An index past the colour table reads as
// black. A canvas of side 0 takes the frame's extent. Later frames are not read.
//
// Fails with "GIF image is not valid (<giflib's words>)" (a file cut short included),
// "GIF image is too large (W x H pixels)" past maxPixels, or the system's text when
// the pixel memory cannot be had.
platform::Raster decodeGif(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels = rgba::kNoPixelLimit);

}  // namespace formats::gif
