#include "formats/rgba/rgba_rows.h"

#include <limits>

#include "platform/error.h"

namespace formats::rgba {

platform::Raster newRgbRaster(const std::string& kind, std::uint64_t width, std::uint64_t height,
                              std::uint64_t maxPixels) {
    constexpr std::uint64_t kMaxSide = std::numeric_limits<int>::max() / 4;
    // Dividing first: width * height may pass 64 bits for sides a header can declare.
    if (width > kMaxSide || height > kMaxSide || (width != 0 && height > maxPixels / width))
        throw platform::Error(kind + " image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels)");
    platform::Raster raster(platform::PixelLayout::rgb24());
    const int error = raster.tryReset(static_cast<int>(width), static_cast<int>(height), platform::PixelLayout::rgb24());
    if (error != 0) platform::throwRasterAllocationFailure(error);
    return raster;
}

void overWhite(const std::uint8_t* rgba, std::size_t count, std::uint8_t* rgb) {
    // Forward in place is safe: pixel i is read (bytes 4i..4i+3) before bytes 3i..3i+2 of it are written.
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned alpha = rgba[4 * i + 3];
        const unsigned white = 255 * (255 - alpha) + 127;
        const unsigned r = rgba[4 * i];
        const unsigned g = rgba[4 * i + 1];
        const unsigned b = rgba[4 * i + 2];
        rgb[3 * i] = static_cast<std::uint8_t>((r * alpha + white) / 255);
        rgb[3 * i + 1] = static_cast<std::uint8_t>((g * alpha + white) / 255);
        rgb[3 * i + 2] = static_cast<std::uint8_t>((b * alpha + white) / 255);
    }
}

std::string notValid(const std::string& kind, const std::string& why) {
    return kind + " image is not valid (" + why + ")";
}

}  // namespace formats::rgba
