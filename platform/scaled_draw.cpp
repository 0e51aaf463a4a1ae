#include "platform/scaled_draw.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace platform {

void drawScaled(Raster& target, Rect dest, const Raster& source) {
    if (target.format() != PixelFormat::Rgb24) throw std::invalid_argument("drawScaled needs a 24-bit target");
    const int destWidth = dest.width();
    const int destHeight = dest.height();
    if (source.empty() || destWidth <= 0 || destHeight <= 0) return;
    const int x0 = std::max(dest.left, 0);
    const int x1 = std::min(dest.right, target.width());
    const int y0 = std::max(dest.top, 0);
    const int y1 = std::min(dest.bottom, target.height());
    if (x0 >= x1 || y0 >= y1) return;

    std::vector<int> sourceColumn(static_cast<std::size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x)
        sourceColumn[static_cast<std::size_t>(x - x0)] = nearestSourceIndex(x - dest.left, destWidth, source.width());

    // Rows of another layout are converted whole only when the drawing takes at least as
    // many columns as they have; otherwise just the sampled columns are read, so drawing a
    // picture small costs what the drawing covers, not what the picture declares (a file
    // of a few bytes may declare rows of hundreds of millions of pixels).
    const bool direct = source.format() == PixelFormat::Rgb24;
    const std::size_t span = sourceColumn.size();
    const bool wholeRows = static_cast<std::size_t>(source.width()) <= span;
    std::vector<std::uint8_t> converted(direct ? 0 : (wholeRows ? static_cast<std::size_t>(source.width()) : span) * 3);
    int convertedRow = -1;
    for (int y = y0; y < y1; ++y) {
        const int sy = nearestSourceIndex(y - dest.top, destHeight, source.height());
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
