#include "picture_io/t_icon.h"

#include <utility>

#include "platform/icon_draw.h"

namespace picture_io {

TIcon::TIcon(std::vector<std::uint8_t> fileBytes)
    : bytes_(std::move(fileBytes)), entries_(platform::readIconDirectory(bytes_)) {}

int TIcon::width() const { return image_ ? image_->width : platform::kStandardIconSize; }

int TIcon::height() const { return image_ ? image_->height : platform::kStandardIconSize; }

void TIcon::draw(platform::Raster& target, platform::Rect dest) {
    if (!chosen_) chosen_ = platform::chooseIconImage(entries_, platform::kStandardIconSize, platform::kStandardIconSize);
    if (!image_) image_ = platform::decodeIconImage(bytes_, entries_[*chosen_]);
    platform::drawIconImage(target, dest, *image_);
}

}  // namespace picture_io
