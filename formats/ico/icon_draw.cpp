/*
 * Draws a decoded icon image onto a 24-bit raster, scaled and clipped. ScaledPlacement works out
 * the visible target rows and columns and the source pixel for each; drawIconImage walks those
 * rows and hands each to the row function for the image's blend mode. Both row functions change
 * the target in place.
 */
#include "formats/ico/icon_draw.h"

#include <stdexcept>
#include <vector>

#include "platform/scaled_draw.h"

namespace formats::ico {

using platform::PixelFormat;
using platform::Raster;
using platform::Rect;
using platform::ScaledPlacement;

namespace {

// Exact rounding of x / 255 for 0 <= x <= 255 * 255: no x / 255 lies halfway.
inline std::uint8_t blendChannel(unsigned color, unsigned target, unsigned alpha) {
    // Adding 127 before dividing rounds to nearest: colour 200 over 100 at alpha 128 is 38300,
    // plus 127 is 38427, giving 150.
    return static_cast<std::uint8_t>((color * alpha + target * (255 - alpha) + 127) / 255);
}

// Mask 0 replaces the target with the colour; mask 0xFF keeps it where the colour is 0 and inverts
// it where the colour is 0xFF.
void andXorRow(std::uint8_t* out, const std::uint8_t* color, const std::uint8_t* mask, const std::vector<int>& columns) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto sx = static_cast<std::size_t>(columns[i]);
        const std::uint8_t m = mask[sx];
        for (std::size_t c = 0; c < 3; ++c) out[3 * i + c] = static_cast<std::uint8_t>((out[3 * i + c] & m) ^ color[3 * sx + c]);
    }
}

void alphaRow(std::uint8_t* out, const std::uint8_t* color, const std::uint8_t* alpha, const std::vector<int>& columns) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto sx = static_cast<std::size_t>(columns[i]);
        const unsigned a = alpha[sx];
        for (std::size_t c = 0; c < 3; ++c) out[3 * i + c] = blendChannel(color[3 * sx + c], out[3 * i + c], a);
    }
}

}  // namespace

void drawIconImage(Raster& target, Rect dest, const IconImage& image) {
    if (target.format() != PixelFormat::Rgb24) throw std::invalid_argument("drawIconImage needs a 24-bit target");
    const ScaledPlacement placement(dest, image.width, image.height, target.width(), target.height());
    // Leaving here keeps the loop from indexing the pixels of an empty image.
    if (placement.empty()) return;
    const std::vector<int>& columns = placement.sourceColumns;

    const auto width = static_cast<std::size_t>(image.width);
    for (int y = placement.y0; y < placement.y1; ++y) {
        const auto sy = static_cast<std::size_t>(placement.sourceRow(y));
        const std::uint8_t* color = &image.color[sy * width * 3];
        const std::uint8_t* mask = &image.mask[sy * width];
        // Entry i of columns belongs to target pixel x0 + i, so out starts at x0, 3 bytes a pixel.
        std::uint8_t* out = target.scanLine(y) + static_cast<std::size_t>(placement.x0) * 3;
        if (image.blend == IconImage::Blend::AndXor)
            andXorRow(out, color, mask, columns);
        else
            alphaRow(out, color, mask, columns);
    }
}

}  // namespace formats::ico
