/*
 * Reads a picture whole and pairs its bytes with a format, found from the content for standard
 * input and from the name otherwise. The size query then goes to that format's reader, so it needs
 * a file whose format is set.
 */
#include "picture_io/batch_picture.h"

#include "formats/table/format_table.h"
#include "picture_io/file_extension.h"
#include "platform/error.h"
#include "platform/file_io.h"

namespace picture_io {

PictureFile readPictureFile(const std::string& name, const platform::ReadingGrowth& growing) {
    if (name == kStandardInput) {
        std::vector<std::uint8_t> bytes = platform::readWholeFile("/dev/stdin", growing);
        const formats::FormatEntry* format = formats::readerForBytes(bytes);
        if (format == nullptr) throw platform::Error("The kind of picture on standard input cannot be told from its first bytes");
        return {std::move(bytes), format};
    }
    // Looked up before reading, so an unknown extension fails without the file being opened.
    const formats::FormatEntry& format = formatForFileName(name);
    return {platform::readWholeFile(name, growing), &format};
}

std::optional<formats::rgba::DeclaredSize> declaredSize(const PictureFile& file) {
    try {
        return file.format->reader->declaredSize(file.bytes);
    } catch (const platform::Error&) {
        // The reader says why when the picture is read.
    }
    return std::nullopt;
}

}  // namespace picture_io
