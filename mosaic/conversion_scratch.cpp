/*
 * Allocates the working buffers of a conversion and throws when the system cannot provide one.
 */
#include "mosaic/conversion_scratch.h"

#include "platform/raster.h"

namespace mosaic::detail {

std::shared_ptr<platform::PixelBuffer> allocateScratch(std::size_t bytes) {
    int error = 0;
    auto buffer = platform::PixelBuffer::allocate(bytes, error);
    if (!buffer) platform::throwRasterAllocationFailure(error);
    return buffer;
}

// A source 100 pixels wide needs 600 bytes of column sums; levels and offsets have one entry per
// grid column, the partial last one included.
RowScratch::RowScratch(int sourceWidth, const Grid& grid)
    : columnSums_(allocateScratch(static_cast<std::size_t>(sourceWidth) * 3 * sizeof(std::uint16_t))),
      levels_(allocateScratch(static_cast<std::size_t>(grid.columns))),
      offsets_(allocateScratch(static_cast<std::size_t>(grid.columns) * sizeof(std::uint32_t))) {}

}  // namespace mosaic::detail
