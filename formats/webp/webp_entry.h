#pragma once

#include "formats/entry/format_entry.h"

namespace formats::webp {

// WebP files: decoded whole into a 24-bit raster, alpha over white.
extern const FormatEntry kWebpEntry;

}  // namespace formats::webp
