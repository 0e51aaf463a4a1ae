#pragma once

#include <bitset>
#include <cstddef>
#include <memory>

#include "platform/color.h"
#include "platform/raster.h"

namespace tiles {

// The side of the square at a sheet's top-left corner that the tint changes.
constexpr int kTintSquare = 17;

// A set of positions inside the top-left 17 x 17 square.
class SquareMask {
public:
    void add(int x, int y) { bits_.set(bit(x, y)); }
    bool covers(int x, int y) const { return x < kTintSquare && y < kTintSquare && bits_.test(bit(x, y)); }
    bool empty() const { return bits_.none(); }

private:
    static std::size_t bit(int x, int y) { return static_cast<std::size_t>(y * kTintSquare + x); }
    std::bitset<kTintSquare * kTintSquare> bits_;
};

// A glyph tile: the whole picture of its sheet, of which only the top-left 17 x 17
// square is its own. The sheet itself is shared, read-only, by the 256 tiles of a
// set. The square is held in one of three ways, which read, draw and write alike:
//  - as the sheet has it (a tile made from the sheet alone);
//  - as the set's glyph positions, shared too, showing the one colour of this tile's
//    level, and the sheet elsewhere. This is how the table's tiles are made: a set
//    costs one sheet plus 256 small objects;
//  - as a copy of its own, made when the tile is first written (TintTile does so).
class Tile {
public:
    Tile() = default;  // holds no picture
    explicit Tile(std::shared_ptr<const platform::Raster> sheet);
    // The sheet with `color` at the glyph's positions of the square (positions outside
    // the picture are ignored); `color` is taken as the sheet's layout holds it.
    Tile(std::shared_ptr<const platform::Raster> sheet, std::shared_ptr<const SquareMask> glyph, platform::Color color);

    int width() const { return sheet_ ? sheet_->width() : 0; }
    int height() const { return sheet_ ? sheet_->height() : 0; }
    bool empty() const { return width() == 0 || height() == 0; }
    const platform::PixelLayout& layout() const;

    platform::Color pixel(int x, int y) const {
        if (corner_ && x < corner_->width() && y < corner_->height()) return corner_->pixel(x, y);
        if (glyph_ && glyph_->covers(x, y)) return glyphColor_;
        return sheet_->pixel(x, y);
    }
    // Writes inside the tile's own square only (the tint's positions).
    void setPixel(int x, int y, platform::Color color);

    // The whole tile, scaled by nearest neighbour into dest of a 24-bit raster,
    // clipped and opaque. A tile without picture draws nothing.
    void drawScaled(platform::Raster& target, platform::Rect dest) const;

    // Pixel memory of the tile's own copy of its square (0 while it shares the glyph),
    // and the sheet and glyph positions it shares.
    std::size_t ownBytes() const { return corner_ ? corner_->pixelBytes() : 0; }
    const platform::Raster* sheet() const { return sheet_.get(); }
    const SquareMask* glyph() const { return glyph_.get(); }

private:
    int squareWidth() const;
    int squareHeight() const;
    void copySquare();

    std::shared_ptr<const platform::Raster> sheet_;
    std::shared_ptr<const SquareMask> glyph_;
    platform::Color glyphColor_ = 0;
    std::shared_ptr<platform::Raster> corner_;  // the own copy once made; copies of the tile share it until one writes
};

}  // namespace tiles
