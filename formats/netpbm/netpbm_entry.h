#pragma once

#include "formats/entry/format_entry.h"

namespace formats::netpbm {

// Netpbm files: written as binary PPM.
extern const FormatEntry kNetpbmEntry;

}  // namespace formats::netpbm
