#pragma once

#include "platform/color.h"
#include "formats/ico/icon_reader.h"
#include "platform/raster.h"

namespace formats::ico {

// Draws an icon image into dest of a 24-bit target, clipped at the target's edges; a
// rectangle of another size than the image scales it by nearest neighbour, the mask
// going with its pixel. AndXor images: each target channel is ANDed with the mask and
// XORed with the colour. Alpha images: colour over target, out = (c * a + t * (255 - a))
// / 255 rounded to the nearest integer. An empty image or rectangle draws nothing.
void drawIconImage(platform::Raster& target, platform::Rect dest, const IconImage& image);

}  // namespace formats::ico
