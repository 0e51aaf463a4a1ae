#include "tiles/tile_set_builder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tiles/tint_tile.h"

namespace tiles {
namespace {

struct Position {
    int x;
    int y;
};

// What the 256 tiles of a set have in common: the sheet's untinted top-left square and
// the positions of its near-white pixels, in the tint's order (column by column).
class GlyphSquare {
public:
    explicit GlyphSquare(const platform::Raster& sheet) : base_(sheet.layout()) {
        const int columns = std::min(kTintSquare, sheet.width());
        const int rows = std::min(kTintSquare, sheet.height());
        const int error = base_.tryReset(columns, rows, sheet.layout());
        if (error != 0) platform::throwRasterAllocationFailure(error);
        const std::size_t bytes = platform::rowBytes(columns, sheet.bitsPerPixel());
        for (int y = 0; y < rows; ++y) std::memcpy(base_.scanLine(y), sheet.constScanLine(y), bytes);
        for (int x = 0; x < columns; ++x) {
            for (int y = 0; y < rows; ++y) {
                if (isNearWhite(sheet.pixel(x, y))) glyph_.push_back({x, y});
            }
        }
    }

    // The square of one level. Without a glyph every level shares the untinted square.
    platform::Raster tinted(int level) const {
        platform::Raster square = base_;
        if (glyph_.empty()) return square;
        const platform::Color color = tintColor(level);
        const int bitsPerPixel = square.bitsPerPixel();
        if (bitsPerPixel < 8) {
            for (const Position& p : glyph_) square.setPixel(p.x, p.y, color);
            return square;
        }
        // Whole-byte layouts: encode the colour once, then copy its bytes.
        const std::size_t pixelSize = static_cast<std::size_t>(bitsPerPixel / 8);
        const Position first = glyph_.front();
        square.setPixel(first.x, first.y, color);
        std::uint8_t encoded[4];
        std::memcpy(encoded, square.constScanLine(first.y) + static_cast<std::size_t>(first.x) * pixelSize, pixelSize);
        std::uint8_t* bits = square.bits();
        for (const Position& p : glyph_) {
            std::memcpy(bits + static_cast<std::size_t>(p.y) * square.stride() + static_cast<std::size_t>(p.x) * pixelSize,
                        encoded, pixelSize);
        }
        return square;
    }

private:
    platform::Raster base_;
    std::vector<Position> glyph_;
};

}  // namespace

void fillTileSet(TileTable& table, int tileSet, std::shared_ptr<const platform::Raster> sheet) {
    if (!sheet || sheet->empty()) {
        // An empty sheet file: every tile of the set holds no picture.
        for (int level = 0; level < kLevels; ++level) table.set(TileTable::index(tileSet, level), std::make_unique<Tile>());
        return;
    }
    const GlyphSquare square(*sheet);
    for (int level = 0; level < kLevels; ++level) {
        const int index = TileTable::index(tileSet, level);
        table.set(index, std::make_unique<Tile>());
        *table.entry(index) = Tile(sheet, square.tinted(level));
    }
}

}  // namespace tiles
