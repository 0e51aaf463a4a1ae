#pragma once

#include <cstdint>
#include <vector>

#include "platform/color.h"

namespace platform {

// How a raster stores its pixels. Rows run top to bottom.
//  Indexed1/4/8: colour-table indices, the leftmost pixel in the high bits of a byte.
//  Masked16/32:  little-endian words split into channels by bit-field masks.
//  Rgb24:        three bytes a pixel, red, green, blue (in that order, so rows can be
//                handed to codecs and painters as they are).
enum class PixelFormat : std::uint8_t { Indexed1, Indexed4, Indexed8, Masked16, Rgb24, Masked32 };

struct ChannelMasks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;

    friend bool operator==(const ChannelMasks&, const ChannelMasks&) = default;
};

constexpr ChannelMasks kMasks555{0x7C00u, 0x03E0u, 0x001Fu};
constexpr ChannelMasks kMasks565{0xF800u, 0x07E0u, 0x001Fu};
constexpr ChannelMasks kMasks888{0x00FF0000u, 0x0000FF00u, 0x000000FFu};

struct PixelLayout {
    PixelFormat format = PixelFormat::Masked32;
    std::vector<Color> colorTable;   // indexed formats only
    ChannelMasks masks = kMasks888;  // masked formats only

    static PixelLayout rgb24() { return {PixelFormat::Rgb24, {}, {}}; }
    static PixelLayout masked32(ChannelMasks m = kMasks888) { return {PixelFormat::Masked32, {}, m}; }
    static PixelLayout masked16(ChannelMasks m = kMasks555) { return {PixelFormat::Masked16, {}, m}; }
    static PixelLayout indexed(int bitsPerPixel, std::vector<Color> table);

    int bitsPerPixel() const;
    bool isIndexed() const { return bitsPerPixel() <= 8; }

    friend bool operator==(const PixelLayout&, const PixelLayout&) = default;
};

// One channel of a bit-field mask: where it sits and how wide it is.
struct MaskChannel {
    int shift = 0;
    int bits = 0;  // width of the mask above its lowest set bit

    static MaskChannel of(std::uint32_t mask);
    // The channel's value scaled to 0..255 and rounded (a full 5-bit channel reads 255,
    // 28 of 31 reads 230), as the BMP suite's reference renderings have it.
    std::uint32_t read(std::uint32_t word) const;
    // The channel value that reads back nearest to the 8-bit value, placed in the word.
    std::uint32_t write(std::uint32_t value8) const;
};

}  // namespace platform
