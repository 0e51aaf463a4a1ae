#pragma once

#include "formats/entry/format_entry.h"

namespace formats::jpeg {

// JPEG files: kept as their bytes and decoded at the first drawing; written as baseline ones.
extern const FormatEntry kJpegEntry;

}  // namespace formats::jpeg
