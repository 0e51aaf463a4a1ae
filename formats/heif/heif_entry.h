#pragma once

#include "formats/entry/format_entry.h"

namespace formats::heif {

// HEIF and AVIF files: the primary image decoded whole into a 24-bit raster, alpha over white.
extern const FormatEntry kHeifEntry;

}  // namespace formats::heif
