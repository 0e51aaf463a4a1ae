#include "mosaic/conversion.h"

#include <stdexcept>
#include <utility>

#include "mosaic/brightness_level.h"
#include "mosaic/cell_rows.h"
#include "mosaic/conversion_scratch.h"
#include "mosaic/copy_graphic_to_bitmap.h"
#include "mosaic/level_lookup.h"
#include "mosaic/result_sizing.h"
#include "mosaic/scaled_tiles.h"
#include "mosaic/striped_drawing.h"
#include "mosaic/tile_set_choice.h"
#include "platform/error.h"

// How the conversion is laid out for speed.
//
// What anyone can observe of a conversion is the order of its progress positions and
// random draws (cell by cell, column by column), the pixels it leaves, and where it
// fails. The pixel work itself does not depend on the order of the cells: a cell's
// level depends only on its sample block, and cells do not overlap. So the work runs
// in two passes:
//   1. column by column, as the user sees it: the progress position of each column
//      (told once for all its cells), and the random draws of the cells in the same
//      order, kept row by row, one byte a cell;
//   2. row of cells by row of cells: the levels of the row from the d rows of
//      WorkBitmap beneath it (a running sum of each source column, then one sum per
//      cell), each cell's tile, then the S result rows, written left to right from
//      tiles scaled once to S x S.
//
// The result is written into a fresh raster whenever the old one would have to be
// reallocated (a new size) or copied first (its pixels still shared with the last
// result picture): the pixels a cell leaves undrawn then take what the resize rule
// would have left there, the old pixel in the common top-left area, white elsewhere,
// and the fresh raster replaces resultBitmap at the end. Nothing fails between the
// resize and that end, so the state a failure leaves is that of the plain steps.
// When the fresh raster cannot be had, the plain resize steps run instead and fail
// (or succeed) just where they would.

namespace mosaic {
namespace {

using namespace detail;
using platform::Raster;

// Results at least this large are written past the caches.
constexpr std::size_t kStreamFrom = std::size_t{16} << 20;

// Every row of cells of a whole result raster.
void drawResult(const CellRowsSource& from, Raster& target, StripedDrawing& drawing) {
    if (from.grid.cells() >= static_cast<std::size_t>(tiles::kEntries) * from.symbolSize * from.symbolSize) from.scaled.makeAll();
    const RowTarget rows{target.bits(), target.stride(), target.width(), target.height(), 0, target.pixelBytes() >= kStreamFrom};
    drawing.draw(from, rows);
}

}  // namespace

platform::Raster convertToMosaic(const MosaicSettings& settings, platform::Graphic* source, Raster& workBitmap,
                                 Raster& resultBitmap, const tiles::TileTable& tileTable, platform::Random& random,
                                 ProgressSink& progress) {
    if (source == nullptr) throw platform::Error(kNoSourcePictureMessage);
    if (resultBitmap.format() != platform::PixelFormat::Rgb24)
        throw std::invalid_argument("the result raster must have 24 bits per pixel");

    const int symbolSize = settings.symbolSize;
    const int finalScale = settings.finalScale;
    const int blockSize = settings.blockSize();
    const int divisor = settings.levelDivisor();

    CopyGraphicToBitmap(workBitmap, *source);
    const int width = workBitmap.width();
    const int height = workBitmap.height();

    // Both failures of the first cell come before it reads any progress or draws.
    if (divisor == 0 || width == 0) {
        resizeResult(resultBitmap, width, height, finalScale);
        if (divisor == 0) throw platform::Error("Division by zero");
        throw platform::Error("Invalid floating point operation");
    }

    // A side no raster can have fails in the plain steps, at the side it concerns.
    if (!fitsInt(width, finalScale) || !fitsInt(height, finalScale)) resizeResult(resultBitmap, width, height, finalScale);

    const Grid grid{width / blockSize + 1, height / blockSize + 1};
    auto tileSets = allocateScratch(grid.cells());
    ScaledTiles scaledTiles(tileTable, symbolSize);
    const LevelOfSum level(BrightnessLevel(divisor), blockSize);
    const std::size_t resultBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(finalScale) * 3 *
                                    static_cast<std::size_t>(height) * static_cast<std::size_t>(finalScale);
    StripedDrawing drawing(width, grid, resultBytes);

    // The resize, into a fresh raster where the old one would be reallocated or copied.
    Raster fresh(platform::PixelLayout::rgb24());
    bool writeFresh = false;
    const int newWidth = width * finalScale;
    const int newHeight = height * finalScale;
    const bool sameSize = newWidth == resultBitmap.width() && newHeight == resultBitmap.height();
    if (!sameSize || resultBitmap.sharesPixels())
        // Drawn in stripes on every core: small pages, which the threads fault in side by side.
        writeFresh = fresh.tryReset(newWidth, newHeight, platform::PixelLayout::rgb24(), platform::FirstTouch::ManyThreads) == 0;
    if (!writeFresh) {
        resizeResult(resultBitmap, width, height, finalScale);
        resultBitmap.bits();  // the pixels made its own now, while a failure still belongs to the resize
    }

    reportAndDrawTileSets(grid, width, blockSize, tileSets->data(), random, progress);
    if (writeFresh) {
        const Background background{&resultBitmap};
        const CellRowsSource from{workBitmap, grid, symbolSize, blockSize, level, tileSets->data(), scaledTiles, &background};
        drawResult(from, fresh, drawing);
        resultBitmap = std::move(fresh);
    } else {
        const CellRowsSource from{workBitmap, grid, symbolSize, blockSize, level, tileSets->data(), scaledTiles, nullptr};
        drawResult(from, resultBitmap, drawing);
    }
    return resultBitmap;
}

}  // namespace mosaic
