#pragma once

#include <span>
#include <string>
#include <string_view>

namespace picture_io {

// The kinds of graphic a picture file can be read into.
enum class GraphicKind { Metafile, Icon, Bitmap, JpegImage };

// One entry of the picture format list: an extension (lower case, no full stop), the
// description the open dialog shows for it, and the kind of graphic it is read into.
struct PictureFormat {
    std::string_view extension;
    std::string_view description;
    GraphicKind kind;
};

// The fixed list, in the order its entries were added. Both of its uses, the lookup by
// extension and the open dialog's filter, walk it from the last entry to the first.
std::span<const PictureFormat> pictureFormats();

// The entry for an extension already in lower case, or nullptr.
const PictureFormat* findPictureFormat(std::string_view lowerCaseExtension);

// The open dialog's filter in the "shown text|pattern|..." notation: a first choice for
// all extensions together, then one choice per entry, newest entry first.
std::string openDialogFilter();

}  // namespace picture_io
