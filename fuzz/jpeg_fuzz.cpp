// Opens bytes as a JPEG picture and draws it twice, as the window and the conversion do.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture_io/t_jpeg_image.h"
#include "platform/error.h"
#include "platform/raster.h"

namespace {

// Pictures are drawn only up to this size: a few bytes may claim 65500 x 65500 pixels,
// and decoding such a claim is slow and large without finding anything a smaller one would not.
constexpr std::int64_t kMaxDrawnPixels = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        picture_io::TJPEGImage picture(std::vector<std::uint8_t>(data, data + size));
        if (static_cast<std::int64_t>(picture.width()) * picture.height() > kMaxDrawnPixels) return 0;
        platform::Raster target(platform::PixelLayout::rgb24());
        target.setWidth(picture.width());
        target.setHeight(picture.height());
        const platform::Rect whole{0, 0, picture.width(), picture.height()};
        try {
            picture.draw(target, whole);
        } catch (const platform::Error&) {
            // A refused picture is an answer; it must draw what it kept without a second failure.
        }
        picture.draw(target, whole);
    } catch (const platform::Error&) {
        // The header was refused: the message is the answer.
    }
    return 0;
}
