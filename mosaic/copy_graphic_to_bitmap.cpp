#include "mosaic/copy_graphic_to_bitmap.h"

#include <utility>

namespace mosaic {
namespace {

// The plain steps: width, then height, by the resize rule, then 24 bits per pixel.
void resizeTo24(platform::Raster& raster, int width, int height) {
    // A raster holding no pixels grows white whatever its layout, so it takes its 24
    // bits first: the same white raster, without building it in the other layout and
    // converting it (the first conversion of a run would otherwise pay for both).
    if (raster.empty()) raster.setPixelFormat24();
    raster.setWidth(width);
    raster.setHeight(height);
    raster.setPixelFormat24();
}

}  // namespace

void CopyGraphicToBitmap(platform::Raster& raster, platform::Graphic& graphic) {
    const int width = graphic.width();
    const int height = graphic.height();
    const platform::Rect whole{0, 0, width, height};
    // Drawing would copy the picture's pixels whole: share them instead (copy on write),
    // which costs no pass over the memory at all, and none again for the next "Convert".
    if (const platform::Raster* pixels = graphic.pixelsAsDrawn();
        pixels != nullptr && pixels->width() == width && pixels->height() == height) {
        raster = *pixels;
        return;
    }
    const bool resized = width != raster.width() || height != raster.height() || raster.format() != platform::PixelFormat::Rgb24;
    // A graphic that covers every pixel leaves nothing of the kept or white pixels the
    // resize would make, so it draws into a fresh raster instead: one pass over the
    // memory fewer. Should its drawing fail (before painting anything), the plain steps
    // still leave the raster as they would have.
    if (resized && width > 0 && height > 0 && graphic.paintsEveryPixel()) {
        platform::Raster fresh(platform::PixelLayout::rgb24());
        if (fresh.tryReset(width, height, platform::PixelLayout::rgb24()) == 0) {
            try {
                graphic.draw(fresh, whole);
            } catch (...) {
                resizeTo24(raster, width, height);
                throw;
            }
            raster = std::move(fresh);
            return;
        }
    }
    resizeTo24(raster, width, height);
    graphic.draw(raster, whole);
}

}  // namespace mosaic
