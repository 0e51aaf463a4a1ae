#pragma once

#include <cstdint>
#include <span>

#include "formats/rgba/rgba_rows.h"
#include "platform/raster.h"

namespace formats::webp {

// Whether the bytes begin as a WebP file does ("RIFF", a size, "WEBP").
bool looksLikeWebp(std::span<const std::uint8_t> bytes);

// The size the file declares; fails as decodeWebp does when libwebp cannot read it.
rgba::DeclaredSize readWebpSize(std::span<const std::uint8_t> bytes);

// Decodes a still WebP file, lossy or lossless, with libwebp into a 24-bit raster, alpha
// laid over white. The colour profile is not applied. An animation gives its first frame
// on its canvas, as libwebp's animation decoder composes it (webp_frame_source.h).
//
// Fails with "WebP image is not valid (<what libwebp reports>)", "WebP image is too
// large (W x H pixels)" past maxPixels, or the system's text when the memory for the
// pixels and libwebp's own working rows cannot be had; an animation as the frame source.
platform::Raster decodeWebp(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels = rgba::kNoPixelLimit);

}  // namespace formats::webp
