#include "tiles/tile.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/scaled_draw.h"

namespace tiles {
namespace {

const platform::PixelLayout kNoLayout{};

}  // namespace

Tile::Tile(std::shared_ptr<const platform::Raster> sheet) : sheet_(std::move(sheet)), corner_(kNoLayout) {
    if (!sheet_ || sheet_->empty()) return;
    const int side = kTintSquare;
    const int w = std::min(side, sheet_->width());
    const int h = std::min(side, sheet_->height());
    const int error = corner_.tryReset(w, h, sheet_->layout());
    if (error != 0) platform::throwRasterAllocationFailure(error);
    const std::size_t bytes = platform::rowBytes(w, sheet_->bitsPerPixel());
    for (int y = 0; y < h; ++y) {
        std::copy_n(sheet_->constScanLine(y), bytes, corner_.scanLine(y));
    }
}

Tile::Tile(std::shared_ptr<const platform::Raster> sheet, platform::Raster ownSquare)
    : sheet_(std::move(sheet)), corner_(std::move(ownSquare)) {
    if (!sheet_ || sheet_->empty()) {
        corner_ = platform::Raster(kNoLayout);
        return;
    }
    const bool fits = corner_.width() == std::min(kTintSquare, sheet_->width()) &&
                      corner_.height() == std::min(kTintSquare, sheet_->height()) && corner_.layout() == sheet_->layout();
    if (!fits) throw std::invalid_argument("a tile's own square must match its sheet's corner");
}

const platform::PixelLayout& Tile::layout() const { return sheet_ ? sheet_->layout() : kNoLayout; }

void Tile::setPixel(int x, int y, platform::Color color) {
    if (x >= corner_.width() || y >= corner_.height()) throw std::out_of_range("a tile writes inside its own square only");
    corner_.setPixel(x, y, color);
}

void Tile::drawScaled(platform::Raster& target, platform::Rect dest) const {
    if (empty()) return;
    platform::drawScaled(target, dest, *sheet_);
    // Overdraw the destination pixels whose source lies in the tile's own square.
    const int destWidth = dest.width();
    const int destHeight = dest.height();
    if (destWidth <= 0 || destHeight <= 0) return;
    const int x0 = std::max(dest.left, 0);
    const int x1 = std::min(dest.right, target.width());
    const int y0 = std::max(dest.top, 0);
    const int y1 = std::min(dest.bottom, target.height());
    for (int y = y0; y < y1; ++y) {
        const int sy = platform::nearestSourceIndex(y - dest.top, destHeight, height());
        if (sy >= corner_.height()) break;
        std::uint8_t* row = target.scanLine(y);
        for (int x = x0; x < x1; ++x) {
            const int sx = platform::nearestSourceIndex(x - dest.left, destWidth, width());
            if (sx >= corner_.width()) break;
            const platform::Color c = corner_.pixel(sx, sy);
            std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
            p[0] = static_cast<std::uint8_t>(platform::redOf(c));
            p[1] = static_cast<std::uint8_t>(platform::greenOf(c));
            p[2] = static_cast<std::uint8_t>(platform::blueOf(c));
        }
    }
}

}  // namespace tiles
