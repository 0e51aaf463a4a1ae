#pragma once

#include <array>
#include <memory>

#include "tiles/tile.h"

namespace tiles {

constexpr int kTileSets = 4;
constexpr int kLevels = 256;
constexpr int kEntries = kTileSets * kLevels;

// 1024 entries, index = tile set x 256 + brightness level; each owns a tile or is absent.
class TileTable {
public:
    static constexpr int index(int tileSet, int level) { return tileSet * kLevels + level; }

    const Tile* entry(int index) const { return entries_[static_cast<std::size_t>(index)].get(); }
    Tile* entry(int index) { return entries_[static_cast<std::size_t>(index)].get(); }
    void set(int index, std::unique_ptr<Tile> tile) { entries_[static_cast<std::size_t>(index)] = std::move(tile); }
    // Frees one entry; freeing an absent one does nothing.
    void release(int index) { entries_[static_cast<std::size_t>(index)].reset(); }

private:
    std::array<std::unique_ptr<Tile>, kEntries> entries_;
};

}  // namespace tiles
