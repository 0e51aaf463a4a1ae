#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mosaic/mosaic_settings.h"
#include "mosaic/progress_sink.h"
#include "platform/random.h"
#include "platform/raster.h"
#include "tiles/tile_table.h"

namespace mosaic {

// One conversion made ready for a source of a known size, for callers that never hold
// the whole result: the batch tool's streamed stills and every frame of a video.
//
// The tile sets of all cells are drawn first, in the order and number the whole
// conversion draws them (so the same seed gives the same pixels); the result's rows are
// then drawn in stripes of whole cell rows, in any order and from any thread, into any
// memory, each stripe once the source rows beneath it are there. A cell whose tile
// draws nothing leaves its pixels white, as in a fresh result.
class MosaicPlan {
public:
    // Fails before anything is drawn as the whole conversion fails at its first cell:
    // "Division by zero" (S = 4, F = 4, M = 4), then "Invalid floating point operation"
    // (a source 0 pixels wide); and with the system's text when a side times the final
    // scale is larger than any raster can be.
    MosaicPlan(const MosaicSettings& settings, int sourceWidth, int sourceHeight, const tiles::TileTable& tileTable);
    ~MosaicPlan();
    MosaicPlan(const MosaicPlan&) = delete;
    MosaicPlan& operator=(const MosaicPlan&) = delete;

    // Draws the tile sets of every cell and tells the progress of every column, as the
    // whole conversion does. Call it again for a fresh choice (the next frame of a
    // video); keep the last one for steady tiles.
    void chooseTiles(platform::Random& random, ProgressSink& progress);

    int resultWidth() const;
    int resultHeight() const;
    // Result rows per cell row: the symbol size.
    int cellHeight() const;
    // Source rows that must be there before the result rows [0, resultRowEnd) can be drawn.
    int sourceRowsFor(int resultRowEnd) const;

    // Draws result rows [firstRow, firstRow + rowCount) from the source (24 bits, of the
    // plan's size) into out, row y at out + (y - firstRow) * stride. firstRow is a
    // multiple of cellHeight(); rowCount too, or it reaches the result's last row. Only
    // reads the plan, so stripes may be drawn at once on many threads.
    void drawRows(const platform::Raster& source, int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace mosaic
