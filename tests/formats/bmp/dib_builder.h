#pragma once

// Builds the information header, masks and colour table of a DIB field by field, so that
// each test states only what it changes; the tests of the DIB decoder and of the BMP
// reader (which puts a file header in front) share it.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/byte_order.h"
#include "platform/color.h"
#include "platform/pixel_layout.h"

namespace dib_test {

using Bytes = std::vector<std::uint8_t>;
using platform::appendLe16;
using platform::appendLe32;

struct DibHeaderFields {
    std::uint32_t headerSize = 40;
    std::int32_t width = 2;
    std::int32_t height = 2;
    std::uint32_t planes = 1;
    std::uint32_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::optional<platform::ChannelMasks> masks;  // at offset 40 of a long header, else after it
    std::vector<platform::Color> palette;

    // Header, masks and palette, without pixel data.
    Bytes headerBytes() const {
        Bytes info;
        appendLe32(info, headerSize);
        if (headerSize == 12) {
            appendLe16(info, static_cast<std::uint32_t>(width));
            appendLe16(info, static_cast<std::uint32_t>(height));
            appendLe16(info, planes);
            appendLe16(info, bitCount);
        } else {
            appendLe32(info, static_cast<std::uint32_t>(width));
            appendLe32(info, static_cast<std::uint32_t>(height));
            appendLe16(info, planes);
            appendLe16(info, bitCount);
            appendLe32(info, compression);
            appendLe32(info, 0);
            appendLe32(info, 2835);
            appendLe32(info, 2835);
            appendLe32(info, colorsUsed);
            appendLe32(info, 0);
            if (masks && headerSize >= 52) appendMasks(info);
            info.resize(headerSize, 0);
        }
        if (masks && headerSize < 52) appendMasks(info);
        for (platform::Color c : palette) {
            info.push_back(static_cast<std::uint8_t>(platform::blueOf(c)));
            info.push_back(static_cast<std::uint8_t>(platform::greenOf(c)));
            info.push_back(static_cast<std::uint8_t>(platform::redOf(c)));
            if (headerSize != 12) info.push_back(0);
        }
        return info;
    }

private:
    void appendMasks(Bytes& out) const {
        appendLe32(out, masks->red);
        appendLe32(out, masks->green);
        appendLe32(out, masks->blue);
    }
};

inline std::vector<platform::Color> greyPalette(int entries) {
    std::vector<platform::Color> table;
    for (int i = 0; i < entries; ++i) table.push_back(platform::rgb(i * 7, 255 - i, i * 3));
    return table;
}

}  // namespace dib_test
