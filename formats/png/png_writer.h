#pragma once

#include <cstdint>
#include <vector>

#include "platform/raster.h"

namespace formats::png {

// The zlib level PNG files are written at: the fastest. A mosaic's rows repeat its
// glyphs, so level 1 without row filters is within 2 % of the smallest file libpng
// makes (all filters tried) in a third of the time.
inline constexpr int kFastLevel = 1;

// The bytes of an 8-bit RGB PNG file holding the raster's colours, whatever its
// layout, at the zlib level. Fails with "PNG image cannot be written (<libpng's
// words>)", for instance for an empty picture.
std::vector<std::uint8_t> encodePng(const platform::Raster& raster, int level = kFastLevel);

}  // namespace formats::png
