/*
 * Recolours a tile's near-white corner pixels through Tile's own read and write, so the shared
 * sheet stays unchanged.
 */
#include "tiles/tint_tile.h"

#include <algorithm>

namespace tiles {

void TintTile(Tile& tile, int level) {
    const int columns = std::min(kTintSquare, tile.width());
    const int rows = std::min(kTintSquare, tile.height());
    for (int x = 0; x < columns; ++x) {
        for (int y = 0; y < rows; ++y) {
            if (isNearWhite(tile.pixel(x, y))) tile.setPixel(x, y, tintColor(level));
        }
    }
}

}  // namespace tiles
