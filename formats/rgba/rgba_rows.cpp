/*
 * Gives the picture readers their pixel memory, their wording for refused files and the arithmetic
 * that lays alpha over white. Both raster makers go through newRaster, which checks the declared
 * size before it asks for memory. The two blending functions turn rows of 4 bytes a pixel into
 * rows of 3 and differ in whether the colours already carry their alpha.
 */
#include "formats/rgba/rgba_rows.h"

#include <cstdint>
#include <limits>

#include "platform/error.h"

namespace formats::rgba {

namespace {

platform::Raster newRaster(const std::string& kind, std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels,
                           const platform::PixelLayout& layout) {
    // 536870911, so that a row of four bytes a pixel, 2147483644 at most, still fits an int. The
    // division below keeps the pixel limit exact: with maxPixels 100 and width 30, 100 / 30 = 3,
    // so height 3 passes and height 4 is refused.
    constexpr std::uint64_t kMaxSide = std::numeric_limits<int>::max() / 4;
    // Dividing first: width * height may pass 64 bits for sides a header can declare.
    if (width > kMaxSide || height > kMaxSide || (width != 0 && height > maxPixels / width))
        throw platform::Error(kind + " image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels)");
    // Comes after the size test, so a picture with one side 0 and the other past the limit is
    // reported as too large.
    if (width == 0 || height == 0) throw platform::Error(notValid(kind, "the picture has no pixels"));
    platform::Raster raster(layout);
    const int error = raster.tryReset(static_cast<int>(width), static_cast<int>(height), layout);
    if (error != 0) platform::throwRasterAllocationFailure(error);
    return raster;
}

}  // namespace

platform::Raster newRgbRaster(const std::string& kind, std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
    return newRaster(kind, width, height, maxPixels, platform::PixelLayout::rgb24());
}

platform::Raster newRgbaRaster(const std::string& kind, std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
    return newRaster(kind, width, height, maxPixels, platform::PixelLayout::masked32());
}

std::shared_ptr<platform::PixelBuffer> reserveLibraryMemory(std::uint64_t bytes) {
    int error = 0;
    auto reserved = bytes > SIZE_MAX ? nullptr : platform::PixelBuffer::allocate(static_cast<std::size_t>(bytes), error);
    // A size beyond size_t never reaches allocate, where the cast would shorten it; it is reported
    // with error 0.
    if (!reserved) platform::throwRasterAllocationFailure(bytes > SIZE_MAX ? 0 : error);
    return reserved;
}

void overWhite(const std::uint8_t* rgba, std::size_t count, std::uint8_t* rgb) {
    // Forward in place is safe: pixel i is read (bytes 4i..4i+3) before bytes 3i..3i+2 of it are written.
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned alpha = rgba[4 * i + 3];
        // The 127 turns the truncating division into rounding: colour 10 at alpha 20 gives (200 +
        // 59925 + 127) / 255 = 236, where 235 would come out without it. Alpha 255 returns the
        // colour unchanged and alpha 0 gives 255.
        const unsigned white = 255 * (255 - alpha) + 127;
        const unsigned r = rgba[4 * i];
        const unsigned g = rgba[4 * i + 1];
        const unsigned b = rgba[4 * i + 2];
        rgb[3 * i] = static_cast<std::uint8_t>((r * alpha + white) / 255);
        rgb[3 * i + 1] = static_cast<std::uint8_t>((g * alpha + white) / 255);
        rgb[3 * i + 2] = static_cast<std::uint8_t>((b * alpha + white) / 255);
    }
}

void premultipliedOverWhite(const std::uint8_t* rgba, std::size_t count, std::uint8_t* rgb) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned clear = 255u - rgba[4 * i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            // A colour no greater than its alpha stays within 255: 60 at alpha 100 gives 60 + 155
            // = 215. A larger one, such as 200 at alpha 100, sums to 355 and is held to 255; the
            // cast alone would make it 99.
            const unsigned value = rgba[4 * i + c] + clear;
            rgb[3 * i + c] = static_cast<std::uint8_t>(value > 255 ? 255 : value);
        }
    }
}

std::string notValid(const std::string& kind, const std::string& why) {
    // Some libraries end their words with a line break.
    const std::size_t end = why.find_last_not_of(" \t\r\n");
    // Text that is empty or all blanks has no last character to find and leaves the parentheses
    // empty.
    return kind + " image is not valid (" + why.substr(0, end == std::string::npos ? 0 : end + 1) + ")";
}

}  // namespace formats::rgba
