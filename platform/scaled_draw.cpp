#include "platform/scaled_draw.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace platform {

ScaledPlacement::ScaledPlacement(Rect destination, int sourceWidth, int sourceHeightInPixels, int targetWidth, int targetHeight)
    : dest(destination), sourceHeight(sourceHeightInPixels) {
    const int destWidth = dest.width();
    if (sourceWidth <= 0 || sourceHeight <= 0 || destWidth <= 0 || dest.height() <= 0) return;
    x0 = std::max(dest.left, 0);
    x1 = std::min(dest.right, targetWidth);
    y0 = std::max(dest.top, 0);
    y1 = std::min(dest.bottom, targetHeight);
    if (empty()) return;
    sourceColumns.resize(static_cast<std::size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x)
        sourceColumns[static_cast<std::size_t>(x - x0)] = nearestSourceIndex(x - dest.left, destWidth, sourceWidth);
}

void drawScaled(Raster& target, Rect dest, const Raster& source) {
    if (target.format() != PixelFormat::Rgb24) throw std::invalid_argument("drawScaled needs a 24-bit target");
    if (source.empty()) return;
    const ScaledPlacement placement(dest, source.width(), source.height(), target.width(), target.height());
    if (placement.empty()) return;
    const int destWidth = dest.width();
    const int x0 = placement.x0;
    const std::vector<int>& sourceColumn = placement.sourceColumns;

    // Rows of another layout are converted whole only when the drawing takes at least as
    // many columns as they have; otherwise just the sampled columns are read, so drawing a
    // picture small costs what the drawing covers, not what the picture declares (a file
    // of a few bytes may declare rows of hundreds of millions of pixels).
    const bool direct = source.format() == PixelFormat::Rgb24;
    const std::size_t span = sourceColumn.size();
    const bool wholeRows = static_cast<std::size_t>(source.width()) <= span;
    std::vector<std::uint8_t> converted(direct ? 0 : (wholeRows ? static_cast<std::size_t>(source.width()) : span) * 3);
    int convertedRow = -1;
    for (int y = placement.y0; y < placement.y1; ++y) {
        const int sy = placement.sourceRow(y);
        std::uint8_t* out = target.scanLine(y) + static_cast<std::size_t>(x0) * 3;
        if (!direct && !wholeRows) {
            if (sy != convertedRow) {
                for (std::size_t i = 0; i < span; ++i) source.readRowRgb(sy, sourceColumn[i], 1, converted.data() + 3 * i);
                convertedRow = sy;
            }
            std::memcpy(out, converted.data(), span * 3);
            continue;
        }
        const std::uint8_t* sourceRow;
        if (direct) {
            sourceRow = source.constScanLine(sy);
        } else {
            if (sy != convertedRow) {
                source.readRowRgb(sy, 0, source.width(), converted.data());
                convertedRow = sy;
            }
            sourceRow = converted.data();
        }
        if (destWidth == source.width()) {  // one to one across: the columns are consecutive
            std::memcpy(out, sourceRow + static_cast<std::size_t>(sourceColumn[0]) * 3, sourceColumn.size() * 3);
            continue;
        }
        for (std::size_t i = 0; i < sourceColumn.size(); ++i) {
            const std::uint8_t* p = sourceRow + static_cast<std::size_t>(sourceColumn[i]) * 3;
            out[3 * i] = p[0];
            out[3 * i + 1] = p[1];
            out[3 * i + 2] = p[2];
        }
    }
}

void drawAt(Raster& target, int left, int top, const Raster& source) {
    drawScaled(target, Rect{left, top, left + source.width(), top + source.height()}, source);
}

}  // namespace platform
