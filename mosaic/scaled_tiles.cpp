/*
 * Scales the entries of a tile table to squares, all in one scratch block where an entry's slot
 * follows from its index. A tile is made when its offset is first asked for, and the offset array
 * remembers whether it is unmade, absent or ready. makeAll runs through every entry, after which
 * the offsets can be read directly.
 */
#include "mosaic/scaled_tiles.h"

#include "mosaic/conversion_scratch.h"
#include "platform/color.h"
#include "platform/scaled_draw.h"
#include "tiles/tile.h"

namespace mosaic::detail {

ScaledTiles::ScaledTiles(const tiles::TileTable& table, int symbolSize)
    : table_(table),
      side_(symbolSize),
      rowStride_(scaledRowStride(symbolSize)),
      tileBytes_(scaledTileBytes(symbolSize)),
      memory_(allocateScratch(tileBytes_ * tiles::kEntries)) {
    offsets_.fill(kNotMade);
}

void ScaledTiles::makeAll() {
    // The |= has no short circuit, so tiles after the first absent one are still made.
    for (int index = 0; index < tiles::kEntries; ++index) anyAbsent_ |= offset(index) == kAbsent;
    allMade_ = true;
}

std::uint32_t ScaledTiles::make(int index) {
    const tiles::Tile* tile = table_.entry(index);
    std::uint32_t& offset = offsets_[static_cast<std::size_t>(index)];
    if (tile == nullptr || tile->empty()) return offset = kAbsent;
    // With side 6 a row takes 32 bytes and a tile 192, so entry 3 starts at 576.
    offset = static_cast<std::uint32_t>(tileBytes_ * static_cast<std::size_t>(index));
    // Source columns are the same for every row, so they are worked out once; the array limits
    // side_ to 16.
    std::array<int, 16> sourceColumn{};
    for (int i = 0; i < side_; ++i)
        sourceColumn[static_cast<std::size_t>(i)] = platform::nearestSourceIndex(i, side_, tile->width());
    for (int j = 0; j < side_; ++j) {
        std::uint8_t* p = memory_->data() + offset + rowStride_ * static_cast<std::size_t>(j);
        const int sy = platform::nearestSourceIndex(j, side_, tile->height());
        for (int i = 0; i < side_; ++i, p += 3) {
            const platform::Color c = tile->pixel(sourceColumn[static_cast<std::size_t>(i)], sy);
            p[0] = static_cast<std::uint8_t>(platform::redOf(c));
            p[1] = static_cast<std::uint8_t>(platform::greenOf(c));
            p[2] = static_cast<std::uint8_t>(platform::blueOf(c));
        }
    }
    return offset;
}

}  // namespace mosaic::detail
