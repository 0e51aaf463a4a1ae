#pragma once

#include "formats/entry/format_entry.h"

namespace formats::metafile {

// Enhanced and placeable Windows metafiles: kept as their records, played at every drawing.
extern const FormatEntry kMetafileEntry;

}  // namespace formats::metafile
