#pragma once

#include "formats/entry/format_entry.h"

namespace formats::gif {

// GIF files: as a still, the first frame decoded whole into a 24-bit raster, transparency
// over white; a file of more than one frame also moves (every frame, and written as one).
extern const FormatEntry kGifEntry;

}  // namespace formats::gif
