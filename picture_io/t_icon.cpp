/*
 * Reads the icon directory at construction and leaves choosing and decoding an image to the first
 * draw.
 */
#include "picture_io/t_icon.h"

#include <utility>

#include "formats/ico/icon_draw.h"

namespace picture_io {

TIcon::TIcon(std::vector<std::uint8_t> fileBytes)
    : bytes_(std::move(fileBytes)), entries_(formats::ico::readIconDirectory(bytes_)) {}

int TIcon::width() const { return image_ ? image_->width : formats::ico::kStandardIconSize; }

int TIcon::height() const { return image_ ? image_->height : formats::ico::kStandardIconSize; }

void TIcon::draw(platform::Raster& target, platform::Rect dest) {
    if (!chosen_)
        chosen_ = formats::ico::chooseIconImage(entries_, formats::ico::kStandardIconSize, formats::ico::kStandardIconSize);
    // chosen_ is already set here, so if decoding throws, image_ stays empty and the next draw
    // tries the same entry again.
    if (!image_) image_ = formats::ico::decodeIconImage(bytes_, entries_[*chosen_]);
    formats::ico::drawIconImage(target, dest, *image_);
}

}  // namespace picture_io
