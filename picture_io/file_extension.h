#pragma once

#include <string>
#include <string_view>

#include "formats/entry/format_entry.h"

namespace picture_io {

// The text behind the last full stop of a name, when that full stop stands behind the
// last path separator ("\", and "/" as well on this system) and the last drive separator
// ":"; otherwise empty. The case is kept as written.
std::string fileExtension(std::string_view name);

// The format of the window's list the name's extension selects, compared in lower case.
// Fails with "Unknown picture file extension (.%s)", naming the extension as written.
const formats::FormatEntry& windowFormatForFileName(std::string_view name);

// The same over every format the table reads (the window's list and the batch tool's
// further formats), with the same failure.
const formats::FormatEntry& formatForFileName(std::string_view name);

}  // namespace picture_io
