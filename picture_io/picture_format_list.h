#pragma once

#include <span>
#include <string>
#include <string_view>

#include "formats/entry/format_entry.h"

namespace picture_io {

// One entry of the window's picture format list: an extension (lower case, no full stop),
// the description the open dialog shows for it, and the format it is read by.
struct PictureFormat {
    std::string_view extension;
    std::string_view description;
    const formats::FormatEntry* format;
};

// The window's list: the extensions of the table's formats the window offers, in the
// table's order. Both of its uses, the lookup by extension and the open dialog's filter,
// walk it from the last entry to the first.
std::span<const PictureFormat> pictureFormats();

// The entry for an extension already in lower case, or nullptr.
const PictureFormat* findPictureFormat(std::string_view lowerCaseExtension);

// The open dialog's filter in the "shown text|pattern|..." notation: a first choice for
// all extensions together, then one choice per entry, newest entry first.
std::string openDialogFilter();

}  // namespace picture_io
