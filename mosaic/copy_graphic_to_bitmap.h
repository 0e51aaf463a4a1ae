#pragma once

#include "platform/graphic.h"
#include "platform/raster.h"

namespace mosaic {

// Gives the raster the graphic's width, then its height (the resize rule), turns it
// into 24 bits per pixel keeping its pixels, and lets the graphic draw itself at its
// own size at (0, 0). Where the graphic paints nothing the raster keeps what it held.
void CopyGraphicToBitmap(platform::Raster& raster, platform::Graphic& graphic);

}  // namespace mosaic
