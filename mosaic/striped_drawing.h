#pragma once

// Drawing a whole result in stripes of cell rows on the shared workers and the calling
// thread, so that the first touch of a large result's pages (the system zeroing them)
// and its pixel work are spread over the cores. No worker outlives draw().

#include <cstddef>
#include <vector>

#include "mosaic/cell_rows.h"
#include "mosaic/conversion_scratch.h"

namespace mosaic::detail {

class StripedDrawing {
public:
    // Has everything drawing needs for a result of resultBytes, so that draw() cannot
    // fail for want of memory: a scratch per thread it may use.
    StripedDrawing(int sourceWidth, const Grid& grid, std::size_t resultBytes);

    // How many threads at most draw at once (1: the calling thread alone).
    int threads() const { return static_cast<int>(scratch_.size()); }

    // Draws every row of cells; with more than one thread, every scaled tile is made
    // first. It waits for the tasks it gives the shared workers, so it is not to be
    // called from one of their tasks.
    void draw(const CellRowsSource& from, const RowTarget& target);

private:
    int cellsPerStripe_ = 1;
    std::vector<RowScratch> scratch_;
};

}  // namespace mosaic::detail
