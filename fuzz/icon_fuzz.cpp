// Opens bytes as an icon and draws it twice: once at the standard size (the first
// drawing, which chooses and checks the image) and once at the chosen image's size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture_io/t_icon.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        picture_io::TIcon icon(std::vector<std::uint8_t>(data, data + size));
        platform::Raster target(platform::PixelLayout::rgb24());
        target.setWidth(icon.width());
        target.setHeight(icon.height());
        icon.draw(target, platform::Rect{0, 0, icon.width(), icon.height()});
        target.setWidth(icon.width());
        target.setHeight(icon.height());
        icon.draw(target, platform::Rect{1, 1, icon.width() + 1, icon.height() + 1});
    } catch (const platform::Error&) {
        // A refusal with its message is a correct answer to bad bytes.
    }
    return 0;
}
