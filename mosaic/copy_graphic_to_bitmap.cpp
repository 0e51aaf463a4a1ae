#include "mosaic/copy_graphic_to_bitmap.h"

namespace mosaic {

void CopyGraphicToBitmap(platform::Raster& raster, platform::Graphic& graphic) {
    const int width = graphic.width();
    const int height = graphic.height();
    // A raster holding no pixels grows white whatever its layout, so it takes its 24
    // bits first: the same white raster, without building it in the other layout and
    // converting it (the first conversion of a run would otherwise pay for both).
    if (raster.empty()) raster.setPixelFormat24();
    raster.setWidth(width);
    raster.setHeight(height);
    raster.setPixelFormat24();
    graphic.draw(raster, platform::Rect{0, 0, width, height});
}

}  // namespace mosaic
