/*
 * Builds the graphic that matches the kind of a format's reader. Only raster formats are decoded
 * here; the other kinds take over the file's bytes themselves.
 */
#include "picture_io/graphic_factory.h"

#include <utility>

#include "picture_io/t_bitmap.h"
#include "picture_io/t_icon.h"
#include "picture_io/t_jpeg_image.h"
#include "picture_io/t_metafile.h"

namespace picture_io {

std::unique_ptr<platform::Graphic> readGraphic(const formats::FormatEntry& format, std::vector<std::uint8_t> fileBytes) {
    switch (format.reader->kind) {
    case formats::PictureKind::Raster: return std::make_unique<TBitmap>(format.reader->decode(fileBytes));
    case formats::PictureKind::Icon: return std::make_unique<TIcon>(std::move(fileBytes));
    case formats::PictureKind::Metafile: return std::make_unique<TMetafile>(std::move(fileBytes));
    case formats::PictureKind::JpegImage: return std::make_unique<TJPEGImage>(std::move(fileBytes));
    }
    // Reached only when the kind is none of the four values above.
    return nullptr;
}

}  // namespace picture_io
