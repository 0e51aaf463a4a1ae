#include "platform/pixel_layout.h"

#include <bit>
#include <stdexcept>

namespace platform {

PixelLayout PixelLayout::indexed(int bitsPerPixel, std::vector<Color> table) {
    PixelFormat format = PixelFormat::Indexed8;
    if (bitsPerPixel == 1) format = PixelFormat::Indexed1;
    else if (bitsPerPixel == 4) format = PixelFormat::Indexed4;
    else if (bitsPerPixel != 8) throw std::invalid_argument("indexed layouts have 1, 4 or 8 bits per pixel");
    return {format, std::move(table), {}};
}

int PixelLayout::bitsPerPixel() const {
    switch (format) {
        case PixelFormat::Indexed1: return 1;
        case PixelFormat::Indexed4: return 4;
        case PixelFormat::Indexed8: return 8;
        case PixelFormat::Masked16: return 16;
        case PixelFormat::Rgb24: return 24;
        case PixelFormat::Masked32: return 32;
    }
    return 32;
}

MaskChannel MaskChannel::of(std::uint32_t mask) {
    if (mask == 0) return {0, 0};
    const int shift = std::countr_zero(mask);
    return {shift, 32 - std::countl_zero(mask >> shift)};
}

std::uint32_t MaskChannel::read(std::uint32_t word) const {
    if (bits == 0) return 0;
    const std::uint32_t value = (word >> shift) & (bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u));
    if (bits >= 8) return (value >> (bits - 8)) & 0xFFu;
    std::uint32_t result = 0;
    for (int filled = 0; filled < 8; filled += bits) result = (result << bits) | value;
    // The loop overfills by (filled - 8) bits; drop them from the bottom.
    const int total = ((8 + bits - 1) / bits) * bits;
    return (result >> (total - 8)) & 0xFFu;
}

std::uint32_t MaskChannel::write(std::uint32_t value8) const {
    if (bits == 0) return 0;
    const std::uint32_t reduced = bits >= 8 ? (value8 << (bits - 8)) : (value8 >> (8 - bits));
    return reduced << shift;
}

}  // namespace platform
