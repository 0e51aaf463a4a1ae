/*
 * Tells how many bits a pixel takes in each format and converts single colour channels between bit
 * fields and 8-bit values. MaskChannel::of turns a mask into a shift and a width, which read and
 * write then use; write calls read to compare its two candidates.
 */
#include "platform/pixel_layout.h"

#include <bit>
#include <stdexcept>

namespace platform {

PixelLayout PixelLayout::indexed(int bitsPerPixel, std::vector<Color> table) {
    PixelFormat format = PixelFormat::Indexed8;
    if (bitsPerPixel == 1)
        format = PixelFormat::Indexed1;
    else if (bitsPerPixel == 4)
        format = PixelFormat::Indexed4;
    else if (bitsPerPixel != 8)
        throw std::invalid_argument("indexed layouts have 1, 4 or 8 bits per pixel");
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
    // A missing channel gets width 0, which read and write test before dividing by max. The mask
    // 0x07E0 gives shift 5 and width 6.
    if (mask == 0) return {0, 0};
    const int shift = std::countr_zero(mask);
    return {shift, 32 - std::countl_zero(mask >> shift)};
}

std::uint32_t MaskChannel::read(std::uint32_t word) const {
    if (bits == 0) return 0;
    // Computed in 64 bits so that a channel 32 bits wide can be shifted for too.
    const std::uint64_t max = (std::uint64_t{1} << bits) - 1u;
    const std::uint64_t value = (word >> shift) & max;
    return static_cast<std::uint32_t>((value * 255u + max / 2) / max);
}

std::uint32_t MaskChannel::write(std::uint32_t value8) const {
    if (bits == 0) return 0;
    const std::uint64_t max = (std::uint64_t{1} << bits) - 1u;
    // Of the two channel values around value8, the one that reads back nearer.
    std::uint64_t value = std::uint64_t{value8 & 0xFFu} * max / 255u;
    // At max there is no higher candidate. In 5 bits, 130 starts at 15, which reads 123, and moves
    // to 16, which reads 132.
    if (value < max) {
        const auto distance = [&](std::uint64_t v) {
            const std::int64_t d = static_cast<std::int64_t>(read(static_cast<std::uint32_t>(v << shift))) - (value8 & 0xFFu);
            return d < 0 ? -d : d;
        };
        if (distance(value + 1) < distance(value)) ++value;
    }
    return static_cast<std::uint32_t>(value << shift);
}

}  // namespace platform
