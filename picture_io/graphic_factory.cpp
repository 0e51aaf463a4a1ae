/*
 * Picks the graphic class for a kind and hands it the file's bytes; reading happens in that
 * class's constructor, so its exceptions pass straight through to the caller.
 */
#include "picture_io/graphic_factory.h"

#include <utility>

#include "picture_io/t_bitmap.h"
#include "picture_io/t_icon.h"
#include "picture_io/t_jpeg_image.h"
#include "picture_io/t_metafile.h"

namespace picture_io {

std::unique_ptr<platform::Graphic> readGraphic(GraphicKind kind, std::vector<std::uint8_t> fileBytes) {
    switch (kind) {
    case GraphicKind::Metafile: return std::make_unique<TMetafile>(std::move(fileBytes));
    case GraphicKind::Icon: return std::make_unique<TIcon>(std::move(fileBytes));
    case GraphicKind::Bitmap: return std::make_unique<TBitmap>(fileBytes);
    case GraphicKind::JpegImage: return std::make_unique<TJPEGImage>(std::move(fileBytes));
    }
    // Reached only when kind holds a value outside the enumeration.
    return nullptr;
}

}  // namespace picture_io
