/*
 * Implements a tile as a shared sheet plus an optional change to its top-left square. The change
 * is either a shared mask with one colour or a private raster, and the private raster wins once it
 * exists. The first write turns the former into the latter; drawing paints the sheet and then
 * overdraws the square.
 */
#include "tiles/tile.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/scaled_draw.h"

namespace tiles {
namespace {

// layout() returns a reference, so the value for a tile without sheet must outlive the call.
const platform::PixelLayout kNoLayout{};

}  // namespace

Tile::Tile(std::shared_ptr<const platform::Raster> sheet) : sheet_(std::move(sheet)) {}

Tile::Tile(std::shared_ptr<const platform::Raster> sheet, std::shared_ptr<const SquareMask> glyph, platform::Color color)
    : sheet_(std::move(sheet)), glyph_(std::move(glyph)), glyphColor_(color) {
    // From here on a non-null glyph_ means there is a picture and at least one position to show.
    if (empty() || (glyph_ && glyph_->empty())) glyph_.reset();
}

const platform::PixelLayout& Tile::layout() const { return sheet_ ? sheet_->layout() : kNoLayout; }

int Tile::squareWidth() const { return std::min(kTintSquare, width()); }
int Tile::squareHeight() const { return std::min(kTintSquare, height()); }

// Makes the square the tile's own pixels, with the glyph's colour written in.
void Tile::copySquare() {
    const int columns = squareWidth();
    const int rows = squareHeight();
    platform::Raster square(sheet_->layout());
    const int error = square.tryReset(columns, rows, sheet_->layout());
    if (error != 0) platform::throwRasterAllocationFailure(error);
    const std::size_t bytes = platform::rowBytes(columns, sheet_->bitsPerPixel());
    // Both rasters have the same layout, so raw bytes can be copied without converting colours;
    // the length covers only the square's columns, not the sheet's whole row.
    for (int y = 0; y < rows; ++y) std::memcpy(square.scanLine(y), sheet_->constScanLine(y), bytes);
    if (glyph_) {
        for (int x = 0; x < columns; ++x)
            for (int y = 0; y < rows; ++y)
                if (glyph_->covers(x, y)) square.setPixel(x, y, glyphColor_);
    }
    corner_ = std::make_shared<platform::Raster>(std::move(square));
    // The colour is now in the pixels, so the mask is no longer needed.
    glyph_.reset();
}

void Tile::setPixel(int x, int y, platform::Color color) {
    // Without a picture the square is 0 x 0, so every position throws before copySquare could use
    // a null sheet.
    if (x < 0 || y < 0 || x >= squareWidth() || y >= squareHeight())
        throw std::out_of_range("a tile writes inside its own square only");
    if (!corner_)
        copySquare();
    else if (corner_.use_count() > 1)
        corner_ = std::make_shared<platform::Raster>(*corner_);
    corner_->setPixel(x, y, color);
}

void Tile::drawScaled(platform::Raster& target, platform::Rect dest) const {
    if (empty()) return;
    platform::drawScaled(target, dest, *sheet_);
    const bool ownSquare = corner_ != nullptr;
    if (!ownSquare && !glyph_) return;
    // Overdraw the destination pixels whose source lies in the tile's own square.
    const platform::ScaledPlacement placement(dest, width(), height(), target.width(), target.height());
    if (placement.empty()) return;
    const int columns = squareWidth();
    const int rows = squareHeight();
    for (int y = placement.y0; y < placement.y1; ++y) {
        const int sy = placement.sourceRow(y);
        // Source rows do not decrease as y grows, so no later row can return to the square; the
        // columns below follow the same rule.
        if (sy >= rows) break;
        std::uint8_t* row = target.scanLine(y);
        for (int x = placement.x0; x < placement.x1; ++x) {
            // sourceColumns starts at the first visible column: with x0 30, x 31 uses entry 1.
            const int sx = placement.sourceColumns[static_cast<std::size_t>(x - placement.x0)];
            if (sx >= columns) break;
            platform::Color c;
            if (ownSquare)
                c = corner_->pixel(sx, sy);
            else if (glyph_->covers(sx, sy))
                c = glyphColor_;
            else
                continue;
            // The target must have three bytes a pixel, written here as red, green, blue.
            std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
            p[0] = static_cast<std::uint8_t>(platform::redOf(c));
            p[1] = static_cast<std::uint8_t>(platform::greenOf(c));
            p[2] = static_cast<std::uint8_t>(platform::blueOf(c));
        }
    }
}

}  // namespace tiles
