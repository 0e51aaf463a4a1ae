/*
 * Draws rows of cells in two steps per cell row: first the place of each cell's tile among the
 * scaled tiles, then the pixel rows copied from those places. The places come straight from the
 * source pixels when a block is one sample and all tiles are made, otherwise from levels summed
 * over each block. Kernels write the rows whose tiles all draw, and a cell-by-cell writer takes
 * the others. The clipped cell at the right edge is drawn apart from both.
 */
#include "mosaic/cell_rows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "mosaic/kernels.h"
#include "mosaic/row_writers.h"
#include "mosaic/tile_choice.h"

namespace mosaic::detail {
namespace {

template <int S>
void drawCellRowsOf(const CellRowsSource& from, const RowTarget& target, int firstCell, int endCell, RowScratch& scratch) {
    const int width = target.width;
    const int height = target.height;
    if (width == 0 || height == 0) return;
    const Kernels& k = kernels();
    const int slot = symbolSizeSlot(S);
    const platform::Raster& work = from.work;
    const int blockSize = from.blockSize;
    const Background* background = from.background;
    ScaledTiles& scaled = from.scaled;
    const std::size_t stride = target.stride;
    const std::size_t rowStride = scaledRowStride(S);
    // With a width of 70 and S = 16 there are 4 whole cells, an edge of 6 pixels and 5 drawn
    // cells. With a width of 64 the edge is 0, so offsets[fullCells] is not read.
    const int fullCells = width / S;              // cells wholly inside horizontally
    const int edgeWidth = width - fullCells * S;  // pixels of the clipped cell after them
    const int drawnCells = fullCells + (edgeWidth > 0 ? 1 : 0);
    const bool stream = target.stream;
    const Kernels::LevelsOfRow levelsOfRow = k.levelsOfRow[static_cast<std::size_t>(blockSizeSlot(blockSize))];
    const Kernels::WriteDrawnRow writeDrawnRow = k.writeDrawnRow[static_cast<std::size_t>(slot)];
    // Down all rows of a cell row at once where every row starts at the same alignment.
    const Kernels::WriteDrawnCellRow writeDrawnCellRow =
        stride % 16 == 0 ? k.writeDrawnCellRow[static_cast<std::size_t>(slot)] : nullptr;
    const LevelLookup lookup = from.level.lookup();
    // Null while the tiles are still made on demand. The offsets must then be asked of scaled
    // itself, and the shortcuts below that read the finished table or count on every tile drawing
    // stay off.
    const std::uint32_t* made = scaled.madeOffsets();

    const std::size_t columns = static_cast<std::size_t>(from.grid.columns);
    std::uint16_t* columnSums = scratch.columnSums();
    std::uint8_t* levels = scratch.levels();
    std::uint32_t* offsets = scratch.offsets();

    std::optional<OffsetsBySum> bySum;  // held here: drawing on workers allocates nothing
    if (blockSize == 1 && made != nullptr) bySum.emplace(made, lookup);
    const bool someAbsent = made == nullptr || scaled.anyAbsent();
    PixelLevelShuffle pixelShuffle;
    const bool shuffle =
        S == 4 && bySum && !someAbsent && k.offsetsOfPixelRow != nullptr && k.makePixelLevelShuffle(lookup, pixelShuffle);
    // Takes a row number of the whole result. It must not be less than target.firstRow, because
    // the difference is cast to an unsigned type before it is multiplied.
    const auto rowAt = [&](int y) { return target.bits + static_cast<std::size_t>(y - target.firstRow) * stride; };

    for (int v = firstCell; v < endCell; ++v) {
        const int top = v * S;
        if (top >= height) break;  // the cells below draw nothing (and their blocks lie outside)
        // The last row of cells may be cut: with a height of 70 and S = 16, cell row 4 covers rows
        // 64 to 69 only.
        const int bottom = std::min(top + S, height);
        const std::uint8_t* rowSets = from.tileSets + static_cast<std::size_t>(v) * columns;
        bool allDrawn;
        if (bySum) {
            const std::uint8_t* pixels = work.constScanLine(v);
            // The shuffle kernel stops at a multiple of 16 cells, and ofRow finishes the row: of
            // 37 cells it may do 32, leaving 5 that start at byte 96. The result of ofRow speaks
            // only for those last cells, which is enough because shuffle is on only when no tile
            // is absent.
            const int done = shuffle ? k.offsetsOfPixelRow(pixelShuffle, rowSets, pixels, drawnCells, offsets) : 0;
            const std::uint8_t* rest = pixels + static_cast<std::size_t>(done) * 3;
            allDrawn = someAbsent ? bySum->ofRow<true>(rowSets + done, rest, drawnCells - done, offsets + done)
                                  : bySum->ofRow<false>(rowSets + done, rest, drawnCells - done, offsets + done);
        } else {
            // Samples below the source add nothing: the last block row has fewer rows.
            const int y0 = v * blockSize;
            // For a source 10 rows high and blocks of 4, cell row 2 starts at row 8 and gets 2
            // rows. The kernel reads only that many pointers; the others stay null.
            const int rowCount = std::min(y0 + blockSize, work.height()) - y0;
            std::array<const std::uint8_t*, 16> rows{};
            for (int r = 0; r < rowCount; ++r) rows[static_cast<std::size_t>(r)] = work.constScanLine(y0 + r);
            levelsOfRow(rows.data(), rowCount, work.width(), lookup, levels, columnSums);
            if (made == nullptr)
                allDrawn = offsetsOfRow(scaled, rowSets, levels, drawnCells, offsets);
            else if (someAbsent)
                allDrawn = offsetsOfRow(made, rowSets, levels, drawnCells, offsets);
            else {
                // This kernel works offsets out from set and level without looking for absent
                // entries, so it may run only when someAbsent is false.
                k.offsetsOfDrawnRow[static_cast<std::size_t>(slot)](rowSets, levels, drawnCells, offsets);
                allDrawn = true;
            }
        }
        const bool written = allDrawn && writeDrawnCellRow != nullptr;
        if (written) writeDrawnCellRow(rowAt(top), stride, bottom - top, scaled.data(), offsets, fullCells, stream);
        // Runs even when the whole cells are already written, since the kernels are given
        // fullCells and leave the clipped cell to this loop.
        for (int y = top; y < bottom; ++y) {
            std::uint8_t* row = rowAt(y);
            const std::uint8_t* tileRows = scaled.data() + static_cast<std::size_t>(y - top) * rowStride;
            if (!written) {
                if (allDrawn)
                    writeDrawnRow(row, tileRows, offsets, fullCells, stream);
                else
                    RowCells<S>{row, tileRows, offsets, y, background}.writeEach(0, fullCells);
            }
            // Only edgeWidth * 3 bytes are copied, 18 for an edge of 6 pixels, because a full tile
            // row would run past the result's width. An absent tile takes the background from
            // there to the row's end, or leaves the pixels alone when there is none.
            if (edgeWidth > 0) {
                const std::uint32_t offset = offsets[static_cast<std::size_t>(fullCells)];
                std::uint8_t* out = row + static_cast<std::size_t>(fullCells) * RowCells<S>::kBytes;
                if (offset != kAbsent)
                    std::memcpy(out, tileRows + offset, static_cast<std::size_t>(edgeWidth) * 3);
                else if (background != nullptr)
                    background->fill(row, y, fullCells * S, width);
            }
        }
    }
    if (stream) fenceStreamedStores();  // the streamed stores reach memory before anyone reads the result
}

}  // namespace

// Turns the run-time size into a template argument, so tile sizes are constants in the drawing
// code.
void drawCellRows(const CellRowsSource& from, const RowTarget& target, int firstCell, int endCell, RowScratch& scratch) {
    switch (from.symbolSize) {
    case 4: return drawCellRowsOf<4>(from, target, firstCell, endCell, scratch);
    case 8: return drawCellRowsOf<8>(from, target, firstCell, endCell, scratch);
    case 16: return drawCellRowsOf<16>(from, target, firstCell, endCell, scratch);
    default: throw std::logic_error("symbol size outside the settings' choices");
    }
}

}  // namespace mosaic::detail
