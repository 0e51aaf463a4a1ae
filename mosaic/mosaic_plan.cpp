#include "mosaic/mosaic_plan.h"

#include <memory>

#include <algorithm>
#include <stdexcept>

#include "mosaic/brightness_level.h"
#include "mosaic/cell_rows.h"
#include "mosaic/conversion_scratch.h"
#include "mosaic/level_lookup.h"
#include "mosaic/result_sizing.h"
#include "mosaic/scaled_tiles.h"
#include "mosaic/tile_set_choice.h"
#include "platform/error.h"

namespace mosaic {

using namespace detail;
using platform::Raster;

namespace {

// Stripes at least this large are written past the caches; a smaller one is read again soon.
constexpr std::size_t kStreamFrom = std::size_t{16} << 20;

}  // namespace

struct MosaicPlan::State {
    State(const MosaicSettings& settings, int width, int height, const tiles::TileTable& table)
        : symbolSize(settings.symbolSize),
          blockSize(settings.blockSize()),
          sourceWidth(width),
          sourceHeight(height),
          resultWidth(scaledSide(width, settings.finalScale)),
          resultHeight(scaledSide(height, settings.finalScale)),
          grid{width / blockSize + 1, height / blockSize + 1},
          tileSets(allocateScratch(grid.cells())),
          scaled(table, symbolSize),
          level(BrightnessLevel(settings.levelDivisor()), blockSize) {
        // Every tile made now, so that drawing only reads them.
        scaled.makeAll();
    }

    int symbolSize;
    int blockSize;
    int sourceWidth;
    int sourceHeight;
    int resultWidth;
    int resultHeight;
    Grid grid;
    std::shared_ptr<platform::PixelBuffer> tileSets;
    mutable ScaledTiles scaled;  // all made at once: drawing only reads it
    LevelOfSum level;
    Raster noOldPixels{platform::PixelLayout::rgb24()};  // so that undrawn pixels are white
};

namespace {

// The first cell's failures, in the whole conversion's order, before anything is had.
const MosaicSettings& checkedPlanSettings(const MosaicSettings& settings, int sourceWidth, int sourceHeight) {
    if (sourceWidth < 0 || sourceHeight < 0) throw std::invalid_argument("a source side below 0");
    if (settings.levelDivisor() == 0) throw platform::Error("Division by zero");
    if (sourceWidth == 0) throw platform::Error("Invalid floating point operation");
    return settings;
}

}  // namespace

MosaicPlan::MosaicPlan(const MosaicSettings& settings, int sourceWidth, int sourceHeight, const tiles::TileTable& tileTable)
    : state_(std::make_unique<State>(checkedPlanSettings(settings, sourceWidth, sourceHeight), sourceWidth, sourceHeight,
                                     tileTable)) {}

MosaicPlan::~MosaicPlan() = default;

void MosaicPlan::chooseTiles(platform::Random& random, ProgressSink& progress) {
    reportAndDrawTileSets(state_->grid, state_->sourceWidth, state_->blockSize, state_->tileSets->data(), random, progress);
}

int MosaicPlan::resultWidth() const { return state_->resultWidth; }
int MosaicPlan::resultHeight() const { return state_->resultHeight; }
int MosaicPlan::cellHeight() const { return state_->symbolSize; }

int MosaicPlan::sourceRowsFor(int resultRowEnd) const {
    const State& s = *state_;
    const int end = std::clamp(resultRowEnd, 0, s.resultHeight);
    const std::int64_t cellRows = (std::int64_t{end} + s.symbolSize - 1) / s.symbolSize;
    return static_cast<int>(std::min<std::int64_t>(cellRows * s.blockSize, s.sourceHeight));
}

namespace {

// The row buffers of this thread's last drawing, kept for its next one of the same size:
// stripes come by the thousand, and buffers from the system each time would cost a mapping
// and an unmapping (which stops every other core's translations) a stripe.
RowScratch& scratchFor(int sourceWidth, const Grid& grid) {
    struct Kept {
        int sourceWidth = -1;
        int columns = -1;
        std::unique_ptr<RowScratch> scratch;
    };
    thread_local Kept kept;
    if (!kept.scratch || kept.sourceWidth != sourceWidth || kept.columns != grid.columns) {
        kept.scratch.reset();
        kept.scratch = std::make_unique<RowScratch>(sourceWidth, grid);
        kept.sourceWidth = sourceWidth;
        kept.columns = grid.columns;
    }
    return *kept.scratch;
}

}  // namespace

void MosaicPlan::drawRows(const Raster& source, int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) const {
    const State& s = *state_;
    if (source.format() != platform::PixelFormat::Rgb24 || source.width() != s.sourceWidth || source.height() != s.sourceHeight)
        throw std::invalid_argument("the source must have 24 bits per pixel and the plan's size");
    const std::int64_t end = std::int64_t{firstRow} + rowCount;
    if (firstRow < 0 || rowCount < 0 || end > s.resultHeight || firstRow % s.symbolSize != 0 ||
        (rowCount % s.symbolSize != 0 && end != s.resultHeight))
        throw std::invalid_argument("the rows must be whole rows of cells inside the result");
    if (rowCount == 0 || s.resultWidth == 0) return;
    if (stride < static_cast<std::size_t>(s.resultWidth) * 3) throw std::invalid_argument("rows overlap");

    RowScratch& scratch = scratchFor(s.sourceWidth, s.grid);
    const Background white{&s.noOldPixels};
    const CellRowsSource from{source, s.grid, s.symbolSize, s.blockSize, s.level, s.tileSets->data(), s.scaled, &white};
    const bool stream = stride * static_cast<std::size_t>(rowCount) >= kStreamFrom;
    const RowTarget target{out, stride, s.resultWidth, static_cast<int>(end), firstRow, stream};
    const int firstCell = firstRow / s.symbolSize;
    const int endCell = static_cast<int>((end + s.symbolSize - 1) / s.symbolSize);
    drawCellRows(from, target, firstCell, endCell, scratch);
}

}  // namespace mosaic
