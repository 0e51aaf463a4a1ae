#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/pixel_buffer.h"

namespace mosaic::detail {

// The cells of a conversion: a column more than whole blocks fit across, a row more down.
struct Grid {
    int columns = 0;
    int rows = 0;
    std::size_t cells() const { return static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows); }
};

// A scratch buffer from the system, failing with the system's text like a raster.
std::shared_ptr<platform::PixelBuffer> allocateScratch(std::size_t bytes);

// The buffers one row of cells is worked out in; each drawing call has its own.
struct RowScratch {
    RowScratch(int sourceWidth, const Grid& grid);

    std::uint16_t* columnSums() { return reinterpret_cast<std::uint16_t*>(columnSums_->data()); }
    std::uint8_t* levels() { return levels_->data(); }
    std::uint32_t* offsets() { return reinterpret_cast<std::uint32_t*>(offsets_->data()); }

private:
    std::shared_ptr<platform::PixelBuffer> columnSums_;
    std::shared_ptr<platform::PixelBuffer> levels_;
    std::shared_ptr<platform::PixelBuffer> offsets_;
};

}  // namespace mosaic::detail
