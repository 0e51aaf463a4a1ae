#pragma once

#include "formats/entry/format_entry.h"

namespace formats::bmp {

// BMP files: read whole into a raster of the file's layout, written as 24-bit ones.
extern const FormatEntry kBmpEntry;

}  // namespace formats::bmp
