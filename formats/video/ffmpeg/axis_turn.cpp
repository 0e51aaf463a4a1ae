#include "formats/video/ffmpeg/axis_turn.h"

#include <cmath>
#include <cstring>

#include "formats/rgba/rgba_rows.h"

namespace formats::video {
namespace {

// A 16.16 entry as -1, 0 or 1, or none when it is none of them (a turn by other angles, a scale).
std::optional<int> unitOf(std::int32_t entry) {
    const double value = entry / 65536.0;
    for (const int unit : {-1, 0, 1})
        if (std::fabs(value - unit) < 0.01) return unit;
    return std::nullopt;
}

}  // namespace

std::optional<AxisTurn> axisTurnOf(const std::int32_t* matrix) {
    const auto a = unitOf(matrix[0]), b = unitOf(matrix[1]), c = unitOf(matrix[3]), d = unitOf(matrix[4]);
    if (!a || !b || !c || !d) return std::nullopt;
    const AxisTurn turn{*a, *b, *c, *d};
    const bool straight = turn.a != 0 && turn.d != 0 && turn.b == 0 && turn.c == 0;
    const bool across = turn.a == 0 && turn.d == 0 && turn.b != 0 && turn.c != 0;
    if (!straight && !across) return std::nullopt;
    return turn;
}

platform::Raster applyTurn(const platform::Raster& stored, const AxisTurn& turn, std::uint64_t maxPixels) {
    const int storedWidth = stored.width(), storedHeight = stored.height();
    const int width = turn.swapsSides() ? storedHeight : storedWidth;
    const int height = turn.swapsSides() ? storedWidth : storedHeight;
    platform::Raster shown = rgba::newRgbRaster("Video", width, height, maxPixels);
    // The matrix is orthogonal, so its transpose takes a shown point back to the stored one;
    // a negative entry counts from the far side.
    const auto along = [](int sign, int position, int side) { return sign > 0 ? position : side - 1 - position; };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = shown.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int sx = turn.a != 0 ? along(turn.a, x, width) : along(turn.b, y, height);
            const int sy = turn.c != 0 ? along(turn.c, x, width) : along(turn.d, y, height);
            std::memcpy(out + 3 * x, stored.constScanLine(sy) + 3 * sx, 3);
        }
    }
    return shown;
}

}  // namespace formats::video
