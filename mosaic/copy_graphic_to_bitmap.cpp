#include "mosaic/copy_graphic_to_bitmap.h"

namespace mosaic {

void CopyGraphicToBitmap(platform::Raster& raster, platform::Graphic& graphic) {
    const int width = graphic.width();
    const int height = graphic.height();
    raster.setWidth(width);
    raster.setHeight(height);
    raster.setPixelFormat24();
    graphic.draw(raster, platform::Rect{0, 0, width, height});
}

}  // namespace mosaic
