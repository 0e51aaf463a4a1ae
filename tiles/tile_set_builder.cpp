#include "tiles/tile_set_builder.h"

#include <algorithm>

#include "tiles/tint_tile.h"

namespace tiles {
namespace {

// The positions TintTile would turn green: the near-white pixels of the square, each
// read once, column by column.
std::shared_ptr<const SquareMask> findGlyph(const platform::Raster& sheet) {
    auto glyph = std::make_shared<SquareMask>();
    const int columns = std::min(kTintSquare, sheet.width());
    const int rows = std::min(kTintSquare, sheet.height());
    for (int x = 0; x < columns; ++x)
        for (int y = 0; y < rows; ++y)
            if (isNearWhite(sheet.pixel(x, y))) glyph->add(x, y);
    return glyph;
}

// What a pixel of the sheet's layout holds after the tint colour is written to it:
// the colour itself in 24 and 32 bits, the nearest table entry or the reduced channels
// otherwise.
class StoredColor {
public:
    explicit StoredColor(const platform::PixelLayout& layout) : probe_(layout) {
        const int error = probe_.tryReset(1, 1, layout);
        if (error != 0) platform::throwRasterAllocationFailure(error);
    }
    platform::Color of(platform::Color color) {
        probe_.setPixel(0, 0, color);
        return probe_.pixel(0, 0);
    }

private:
    platform::Raster probe_;
};

}  // namespace

void fillTileSet(TileTable& table, int tileSet, std::shared_ptr<const platform::Raster> sheet) {
    if (!sheet || sheet->empty()) {
        // An empty sheet file: every tile of the set holds no picture.
        for (int level = 0; level < kLevels; ++level) table.set(TileTable::index(tileSet, level), std::make_unique<Tile>());
        return;
    }
    const std::shared_ptr<const SquareMask> glyph = findGlyph(*sheet);
    StoredColor stored(sheet->layout());
    for (int level = 0; level < kLevels; ++level) {
        table.set(TileTable::index(tileSet, level), std::make_unique<Tile>(sheet, glyph, stored.of(tintColor(level))));
    }
}

}  // namespace tiles
