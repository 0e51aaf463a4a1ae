#pragma once

#include "formats/entry/format_entry.h"

namespace formats::tiff {

// TIFF files: the first page decoded whole into a 24-bit raster, alpha over white.
extern const FormatEntry kTiffEntry;

}  // namespace formats::tiff
