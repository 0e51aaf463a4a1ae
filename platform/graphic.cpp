/*
 * Draws a raster as a graphic by passing it to drawScaled.
 */
#include "platform/graphic.h"

#include "platform/scaled_draw.h"

namespace platform {

void RasterGraphic::draw(Raster& target, Rect dest) { drawScaled(target, dest, raster_); }

}  // namespace platform
