/*
 * Scales a result's sides with an overflow check, and fills undrawn pixels by splitting a span
 * into a part copied from the old raster and a white rest.
 */
#include "mosaic/result_sizing.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace mosaic::detail {

namespace {
constexpr std::uint8_t kWhiteByte = 0xFF;
}

int scaledSide(int side, int finalScale) {
    if (!fitsInt(side, finalScale)) platform::throwRasterAllocationFailure(0);
    return side * finalScale;
}

// The product is taken in 64 bits, since an int product could overflow before the comparison.
bool fitsInt(int side, int finalScale) { return std::int64_t{side} * finalScale <= std::numeric_limits<int>::max(); }

void resizeResult(platform::Raster& result, int sourceWidth, int sourceHeight, int finalScale) {
    result.setHeight(scaledSide(sourceHeight, finalScale));
    result.setWidth(scaledSide(sourceWidth, finalScale));
}

void Background::fill(std::uint8_t* row, int y, int x0, int x1) const {
    int whiteFrom = x0;
    // With an old width of 10, the span 8 to 12 copies pixels 8 and 9, then whitens 10 and 11.
    if (y < old->height() && x0 < old->width()) {
        whiteFrom = std::min(x1, old->width());
        std::memcpy(row + static_cast<std::size_t>(x0) * 3, old->constScanLine(y) + static_cast<std::size_t>(x0) * 3,
                    static_cast<std::size_t>(whiteFrom - x0) * 3);
    }
    if (whiteFrom < x1)
        std::memset(row + static_cast<std::size_t>(whiteFrom) * 3, kWhiteByte, static_cast<std::size_t>(x1 - whiteFrom) * 3);
}

}  // namespace mosaic::detail
