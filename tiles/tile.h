#pragma once

#include <cstddef>
#include <memory>

#include "platform/color.h"
#include "platform/raster.h"

namespace tiles {

// The side of the square at a sheet's top-left corner that the tint changes.
constexpr int kTintSquare = 17;

// A glyph tile: the whole picture of its sheet, of which only the top-left 17 x 17
// square is its own. The sheet itself is shared, read-only, by the 256 tiles of a
// set, so a table costs one sheet per set plus 256 small squares.
class Tile {
public:
    Tile() = default;  // holds no picture
    explicit Tile(std::shared_ptr<const platform::Raster> sheet);
    // A tile whose own square is already made: ownSquare must have the sheet's layout
    // and the size of the sheet's top-left square (at most 17 x 17). Lets the 256 tiles
    // of a set be made from one prepared square instead of 256 copies from the sheet.
    Tile(std::shared_ptr<const platform::Raster> sheet, platform::Raster ownSquare);

    int width() const { return sheet_ ? sheet_->width() : 0; }
    int height() const { return sheet_ ? sheet_->height() : 0; }
    bool empty() const { return width() == 0 || height() == 0; }
    const platform::PixelLayout& layout() const;

    platform::Color pixel(int x, int y) const {
        if (x < corner_.width() && y < corner_.height()) return corner_.pixel(x, y);
        return sheet_->pixel(x, y);
    }
    // Writes inside the tile's own square only (the tint's positions).
    void setPixel(int x, int y, platform::Color color);

    // The whole tile, scaled by nearest neighbour into dest of a 24-bit raster,
    // clipped and opaque. A tile without picture draws nothing.
    void drawScaled(platform::Raster& target, platform::Rect dest) const;

    // Pixel memory of the tile's own square, and the sheet it shares.
    std::size_t ownBytes() const { return corner_.pixelBytes(); }
    const platform::Raster* sheet() const { return sheet_.get(); }

private:
    std::shared_ptr<const platform::Raster> sheet_;
    platform::Raster corner_;
};

}  // namespace tiles
