#pragma once

#include <string>
#include <string_view>

#include "picture_io/picture_format_list.h"

namespace picture_io {

// The text behind the last full stop of a name, when that full stop stands behind the
// last path separator ("\", and "/" as well on this system) and the last drive separator
// ":"; otherwise empty. The case is kept as written.
std::string fileExtension(std::string_view name);

// The graphic kind the name's extension selects, compared in lower case. Fails with
// "Unknown picture file extension (.%s)", naming the extension as written.
GraphicKind graphicKindForFileName(std::string_view name);

}  // namespace picture_io
