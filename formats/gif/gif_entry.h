#pragma once

#include "formats/entry/format_entry.h"

namespace formats::gif {

// GIF files: the first frame decoded whole into a 24-bit raster, transparency over white.
extern const FormatEntry kGifEntry;

}  // namespace formats::gif
