/*
 * Finds a picture's format from its file name. Both lookups cut out the extension, lower it for
 * the comparison and keep the original spelling for the error; they differ only in the list they
 * search.
 */
#include "picture_io/file_extension.h"

#include "formats/table/format_table.h"
#include "picture_io/picture_format_list.h"
#include "platform/error.h"

namespace picture_io {
namespace {

// ASCII letters only: the list's extensions are ASCII, and other bytes of a UTF-8 name
// must stay as they are so they cannot match by accident.
std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

[[noreturn]] void throwUnknownExtension(const std::string& extension) {
    throw platform::Error("Unknown picture file extension (." + extension + ")");
}

}  // namespace

std::string fileExtension(std::string_view name) {
    const std::size_t stop = name.rfind('.');
    if (stop == std::string_view::npos) return {};
    const std::size_t separator = name.find_last_of("\\:/");
    // In "dir.x/file" the full stop is at 3 and the separator at 5, so the stop belongs to the
    // directory and there is no extension.
    if (separator != std::string_view::npos && separator > stop) return {};
    // A name ending in a full stop gives an empty extension, the same result as a name without
    // one.
    return std::string(name.substr(stop + 1));
}

const formats::FormatEntry& windowFormatForFileName(std::string_view name) {
    const std::string extension = fileExtension(name);
    const PictureFormat* format = findPictureFormat(lowerCase(extension));
    if (format == nullptr) throwUnknownExtension(extension);
    return *format->format;
}

const formats::FormatEntry& formatForFileName(std::string_view name) {
    const std::string extension = fileExtension(name);
    const formats::FormatEntry* format = formats::findReader(lowerCase(extension));
    if (format == nullptr) throwUnknownExtension(extension);
    return *format;
}

}  // namespace picture_io
