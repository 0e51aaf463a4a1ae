/*
 * Registers row writers that copy tiles cell by cell, for symbol sizes 4, 8 and 16.
 */
#include "mosaic/kernels.h"
#include "mosaic/row_writers.h"

namespace mosaic::detail {
namespace {

template <int S>
void writeDrawnRow(std::uint8_t* row, const std::uint8_t* tileRows, const std::uint32_t* offsets, int cells, bool) {
    RowCells<S>{row, tileRows, offsets, 0, nullptr}.writeEach(0, cells);
}

}  // namespace

void addPlainRowWriters(Kernels& kernels) {
    kernels.writeDrawnRow = {writeDrawnRow<4>, writeDrawnRow<8>, writeDrawnRow<16>};
    // Emptied, so this set offers no writer for whole cell rows.
    kernels.writeDrawnCellRow = {};
}

}  // namespace mosaic::detail
