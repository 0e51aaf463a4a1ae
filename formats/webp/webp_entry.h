#pragma once

#include "formats/entry/format_entry.h"

namespace formats::webp {

// WebP files: as a still, decoded whole into a 24-bit raster, alpha over white (an
// animation its first frame); a file of more than one frame also moves (every frame, and
// written as one).
extern const FormatEntry kWebpEntry;

}  // namespace formats::webp
