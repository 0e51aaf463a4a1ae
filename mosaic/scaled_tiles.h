#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/pixel_buffer.h"
#include "tiles/tile_table.h"

namespace mosaic::detail {

// Bytes from one row of a scaled tile to the next: the 3S bytes of its pixels, padded
// with zeros to a multiple of 16, so that a row can be read 16 bytes at a time and
// the bytes past its pixels add nothing when rows are joined.
constexpr std::size_t scaledRowStride(int symbolSize) { return (static_cast<std::size_t>(symbolSize) * 3 + 15) / 16 * 16; }
// Bytes of one scaled tile; an entry that draws has its tile at its index times this.
constexpr std::size_t scaledTileBytes(int symbolSize) {
    return scaledRowStride(symbolSize) * static_cast<std::size_t>(symbolSize);
}

// Where a cell's tile lies in the scaled tiles, or kAbsent when its entry draws nothing.
constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

// The table's tiles scaled to S x S, 24 bits, made on first use: the pixel (i, j)
// of a cell is the tile's pixel at the nearest-neighbour indices of i and j. Once all
// are made (makeAll), it is only read, and may be shared by threads.
class ScaledTiles {
public:
    ScaledTiles(const tiles::TileTable& table, int symbolSize);

    const std::uint8_t* data() const { return memory_->data(); }

    // Offset of the entry's first row in data(), or kAbsent.
    std::uint32_t offset(int index) {
        const std::uint32_t offset = offsets_[static_cast<std::size_t>(index)];
        return offset != kNotMade ? offset : make(index);
    }

    // Makes every entry's tile now, when the cells are so many that a check per cell
    // costs more, or when threads will read them; then madeOffsets() holds every
    // entry's offset.
    void makeAll();
    const std::uint32_t* madeOffsets() const { return allMade_ ? offsets_.data() : nullptr; }
    // Once all are made: whether some entry draws nothing.
    bool anyAbsent() const { return anyAbsent_; }

private:
    static constexpr std::uint32_t kNotMade = kAbsent - 1;

    std::uint32_t make(int index);

    const tiles::TileTable& table_;
    int side_;
    std::size_t rowStride_;
    std::size_t tileBytes_;
    std::shared_ptr<platform::PixelBuffer> memory_;
    std::array<std::uint32_t, tiles::kEntries> offsets_{};
    bool allMade_ = false;
    bool anyAbsent_ = false;
};

}  // namespace mosaic::detail
