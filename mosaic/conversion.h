#pragma once

#include "mosaic/mosaic_settings.h"
#include "mosaic/progress_sink.h"
#include "platform/graphic.h"
#include "platform/random.h"
#include "platform/raster.h"
#include "tiles/tile_table.h"

namespace mosaic {

// What "Convert" says when no picture has been opened yet; nothing is touched then.
inline constexpr const char* kNoSourcePictureMessage = "There is no picture to convert. Open a picture first";

// The "Convert" operation: draws the source into workBitmap, sizes resultBitmap to
// the source times the final scale (height first, then width, by the resize rule),
// and fills it cell by cell, column by column: each cell's sample sum gives a
// brightness level, the progress sink hears the column's position, one random draw
// picks the tile set, and that tile is drawn whole, scaled and clipped, into the
// cell. Returns the result picture, which later changes to resultBitmap never reach.
//
// source may be null (nothing opened yet): then it fails with kNoSourcePictureMessage
// before touching anything. resultBitmap must have 24 bits per pixel.
//
// Failures, each leaving what was done before it:
//   "Division by zero" (S = 4, F = 4, M = 4) and then "Invalid floating point
//   operation" (a source 0 pixels wide), both at the first cell, after the resizes,
//   before any progress, random draw or tile; the source's own drawing failure; a
//   raster the system cannot provide, at the resize that needs it.
platform::Raster convertToMosaic(const MosaicSettings& settings, platform::Graphic* source, platform::Raster& workBitmap,
                                 platform::Raster& resultBitmap, const tiles::TileTable& tileTable, platform::Random& random,
                                 ProgressSink& progress);

}  // namespace mosaic
