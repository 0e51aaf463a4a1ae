#pragma once

#include "formats/entry/format_entry.h"

namespace formats::ico {

// Icon files: kept as their bytes, an image chosen at the first drawing.
extern const FormatEntry kIconEntry;

}  // namespace formats::ico
