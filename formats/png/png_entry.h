#pragma once

#include "formats/entry/format_entry.h"

namespace formats::png {

// PNG files: decoded whole into a 24-bit raster, alpha over white; written losslessly.
extern const FormatEntry kPngEntry;

}  // namespace formats::png
