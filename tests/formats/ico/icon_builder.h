#pragma once

// Builds icon files in memory for the icon tests: DIB images of every bit depth with
// their AND mask, PNG streams, and directories around them.

#include <png.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/byte_order.h"
#include "platform/color.h"

namespace icon_test {

using Bytes = std::vector<std::uint8_t>;

using platform::appendLe16;
using platform::appendLe32;

// Writes a little-endian word into bytes already there.
inline void set32(Bytes& out, std::size_t at, std::uint32_t v) { platform::storeLe32(out.data() + at, v); }

// One DIB image; pixel vectors run top row first, width * height long.
struct Dib {
    int width = 0;
    int height = 0;
    int bitCount = 24;
    std::vector<platform::Color> palette;  // indexed only: written as the colour table
    std::vector<std::uint32_t> pixels;     // an index (1/4/8 bits) or a colour (24/32 bits)
    std::vector<std::uint8_t> alpha;       // 32 bits only; empty means all 0
    std::vector<bool> andMask;             // empty means all clear
    std::uint32_t colorsUsed = 0;          // written as is; 0 with a palette writes its size
    int headerHeight = 0;                  // 0: twice the height, as the format wants

    Bytes bytes() const {
        Bytes out;
        appendLe32(out, 40);
        appendLe32(out, static_cast<std::uint32_t>(width));
        appendLe32(out, static_cast<std::uint32_t>(headerHeight != 0 ? headerHeight : 2 * height));
        appendLe16(out, 1);
        appendLe16(out, static_cast<std::uint32_t>(bitCount));
        appendLe32(out, 0);  // compression
        appendLe32(out, 0);  // image size
        appendLe32(out, 0);
        appendLe32(out, 0);
        appendLe32(out, colorsUsed != 0 ? colorsUsed : static_cast<std::uint32_t>(palette.size()));
        appendLe32(out, 0);
        for (platform::Color c : palette) {
            out.push_back(static_cast<std::uint8_t>(platform::blueOf(c)));
            out.push_back(static_cast<std::uint8_t>(platform::greenOf(c)));
            out.push_back(static_cast<std::uint8_t>(platform::redOf(c)));
            out.push_back(0);
        }
        const std::size_t stride = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
        for (int row = height - 1; row >= 0; --row) {
            Bytes line(stride, 0);
            for (int x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(row) * width + x;
                const std::uint32_t v = pixels.at(i);
                if (bitCount <= 8) {
                    const int perByte = 8 / bitCount;
                    const int shift = 8 - bitCount * (x % perByte + 1);
                    line[static_cast<std::size_t>(x / perByte)] |= static_cast<std::uint8_t>(v << shift);
                } else {
                    std::uint8_t* p = &line[static_cast<std::size_t>(x) * (bitCount / 8)];
                    p[0] = static_cast<std::uint8_t>(platform::blueOf(v));
                    p[1] = static_cast<std::uint8_t>(platform::greenOf(v));
                    p[2] = static_cast<std::uint8_t>(platform::redOf(v));
                    if (bitCount == 32) p[3] = alpha.empty() ? 0 : alpha.at(i);
                }
            }
            out.insert(out.end(), line.begin(), line.end());
        }
        const std::size_t maskStride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
        for (int row = height - 1; row >= 0; --row) {
            Bytes line(maskStride, 0);
            for (int x = 0; x < width; ++x) {
                if (!andMask.empty() && andMask.at(static_cast<std::size_t>(row) * width + x))
                    line[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
            }
            out.insert(out.end(), line.begin(), line.end());
        }
        return out;
    }
};

// A PNG stream of RGBA pixels, top row first.
inline Bytes pngBytes(int width, int height, const std::vector<std::uint8_t>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) throw std::runtime_error("png size");
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) throw std::runtime_error("png write");
    out.resize(size);
    return out;
}

// One directory entry with its image. Width and height are the stored bytes (0 = 256).
struct Entry {
    int widthByte = 32;
    int heightByte = 32;
    int colorCount = 0;
    Bytes image;
};

// An icon file: header, entries, then the images in entry order.
inline Bytes iconFile(const std::vector<Entry>& entries, std::uint32_t type = 1) {
    Bytes out;
    appendLe16(out, 0);
    appendLe16(out, type);
    appendLe16(out, static_cast<std::uint32_t>(entries.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
    for (const Entry& e : entries) {
        out.push_back(static_cast<std::uint8_t>(e.widthByte));
        out.push_back(static_cast<std::uint8_t>(e.heightByte));
        out.push_back(static_cast<std::uint8_t>(e.colorCount));
        out.push_back(0);
        appendLe16(out, 1);
        appendLe16(out, 32);
        appendLe32(out, static_cast<std::uint32_t>(e.image.size()));
        appendLe32(out, offset);
        offset += static_cast<std::uint32_t>(e.image.size());
    }
    for (const Entry& e : entries) out.insert(out.end(), e.image.begin(), e.image.end());
    return out;
}

// A 24-bit image of one colour with an all-clear mask: what the choice tests need.
inline Bytes solidDib(int width, int height, platform::Color color) {
    Dib dib;
    dib.width = width;
    dib.height = height;
    dib.pixels.assign(static_cast<std::size_t>(width) * height, color);
    return dib.bytes();
}

}  // namespace icon_test
