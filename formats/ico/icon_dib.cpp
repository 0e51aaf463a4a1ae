#include <algorithm>
#include <vector>

#include "platform/color.h"
#include "platform/error.h"
#include "formats/ico/icon_decoders.h"
#include "formats/ico/icon_format.h"

namespace formats::ico {

using platform::Color;
using platform::Error;
using platform::rgb;
using platform::redOf;
using platform::greenOf;
using platform::blueOf;
using platform::kBlack;

namespace {

// Where the parts of a DIB lie inside the entry's bytes, every one checked to fit.
struct DibLayout {
    int width = 0;
    int height = 0;  // rows of the image alone: half the header's height
    int bitCount = 0;
    std::size_t tableOffset = 0;
    std::size_t tableEntries = 0;
    std::size_t colorRowsOffset = 0;
    std::size_t colorStride = 0;
    std::size_t maskRowsOffset = 0;
    std::size_t maskStride = 0;
};

[[noreturn]] void notValid() { throw Error(kIconImageNotValid); }

bool knownBitCount(std::uint32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }

std::size_t paddedRowBytes(std::uint64_t width, std::uint64_t bitsPerPixel) {
    return static_cast<std::size_t>((width * bitsPerPixel + 31) / 32 * 4);
}

// The one place where the header's claims are checked against the bytes the entry holds.
DibLayout checkDib(std::span<const std::uint8_t> dib) {
    if (dib.size() < ico::kInfoHeaderSize) notValid();
    const std::uint32_t headerSize = ico::le32(dib.data());
    if (headerSize < ico::kInfoHeaderSize || headerSize > dib.size()) notValid();

    const auto width = static_cast<std::int32_t>(ico::le32(&dib[ico::kInfoWidth]));
    const auto doubledHeight = static_cast<std::int32_t>(ico::le32(&dib[ico::kInfoHeight]));
    const std::uint32_t bitCount = ico::le16(&dib[ico::kInfoBitCount]);
    const std::uint32_t compression = ico::le32(&dib[ico::kInfoCompression]);
    const std::uint32_t colorsUsed = ico::le32(&dib[ico::kInfoColorsUsed]);
    // Bottom-up rows only: the mask's place is defined for them alone.
    if (width <= 0 || doubledHeight < 2) notValid();
    if (!knownBitCount(bitCount) || compression != ico::kCompressionRgb) notValid();

    DibLayout layout;
    layout.width = width;
    layout.height = doubledHeight / 2;
    layout.bitCount = static_cast<int>(bitCount);
    if (bitCount <= 8) {
        const std::uint32_t fullTable = 1u << bitCount;
        if (colorsUsed > fullTable) notValid();
        layout.tableEntries = colorsUsed == 0 ? fullTable : colorsUsed;
    } else {
        layout.tableEntries = colorsUsed;  // an optional table that only takes room
    }

    std::size_t remaining = dib.size() - headerSize;
    if (layout.tableEntries > remaining / ico::kColorEntrySize) notValid();
    layout.tableOffset = headerSize;
    remaining -= layout.tableEntries * ico::kColorEntrySize;

    layout.colorStride = paddedRowBytes(static_cast<std::uint64_t>(width), bitCount);
    layout.maskStride = paddedRowBytes(static_cast<std::uint64_t>(width), 1);
    const std::uint64_t rowPairBytes = std::uint64_t{layout.colorStride} + layout.maskStride;
    if (rowPairBytes > remaining / static_cast<std::uint64_t>(layout.height)) notValid();
    layout.colorRowsOffset = layout.tableOffset + layout.tableEntries * ico::kColorEntrySize;
    layout.maskRowsOffset = layout.colorRowsOffset + layout.colorStride * static_cast<std::size_t>(layout.height);
    return layout;
}

std::vector<Color> readColorTable(std::span<const std::uint8_t> dib, const DibLayout& layout) {
    // Indices past the table's end show black, as in the system's own drawing.
    std::vector<Color> table(std::size_t{1} << layout.bitCount, kBlack);
    for (std::size_t i = 0; i < layout.tableEntries; ++i) {
        const std::uint8_t* entry = &dib[layout.tableOffset + i * ico::kColorEntrySize];
        table[i] = rgb(entry[2], entry[1], entry[0]);
    }
    return table;
}

void decodeIndexedRow(const std::uint8_t* in, int width, int bitCount, const std::vector<Color>& table,
                      std::uint8_t* out) {
    const int perByte = 8 / bitCount;
    const unsigned valueMask = (1u << bitCount) - 1;
    for (int x = 0; x < width; ++x) {
        const int shift = 8 - bitCount * (x % perByte + 1);
        const Color c = table[(in[x / perByte] >> shift) & valueMask];
        out[3 * x] = static_cast<std::uint8_t>(redOf(c));
        out[3 * x + 1] = static_cast<std::uint8_t>(greenOf(c));
        out[3 * x + 2] = static_cast<std::uint8_t>(blueOf(c));
    }
}

void decodeDirectRow(const std::uint8_t* in, int width, int bytesPerPixel, std::uint8_t* out,
                     std::uint8_t* alpha) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = in + static_cast<std::size_t>(x) * bytesPerPixel;
        out[3 * x] = p[2];
        out[3 * x + 1] = p[1];
        out[3 * x + 2] = p[0];
        if (alpha != nullptr) alpha[x] = p[3];
    }
}

void decodeMaskRow(const std::uint8_t* in, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) out[x] = (in[x / 8] >> (7 - x % 8)) & 1u ? 0xFF : 0x00;
}

}  // namespace

IconImage decodeIconDib(std::span<const std::uint8_t> dib) {
    const DibLayout layout = checkDib(dib);
    const auto width = static_cast<std::size_t>(layout.width);
    const auto height = static_cast<std::size_t>(layout.height);

    IconImage image;
    image.width = layout.width;
    image.height = layout.height;
    image.color.resize(width * height * 3);
    image.mask.resize(width * height);

    const bool indexed = layout.bitCount <= 8;
    const bool withAlpha = layout.bitCount == 32;
    const std::vector<Color> table = indexed ? readColorTable(dib, layout) : std::vector<Color>{};
    for (std::size_t row = 0; row < height; ++row) {
        const std::size_t fileRow = height - 1 - row;  // bottom-up
        const std::uint8_t* in = &dib[layout.colorRowsOffset + fileRow * layout.colorStride];
        std::uint8_t* out = &image.color[row * width * 3];
        std::uint8_t* alpha = withAlpha ? &image.mask[row * width] : nullptr;
        if (indexed)
            decodeIndexedRow(in, layout.width, layout.bitCount, table, out);
        else
            decodeDirectRow(in, layout.width, layout.bitCount / 8, out, alpha);
    }

    if (withAlpha && std::any_of(image.mask.begin(), image.mask.end(), [](std::uint8_t a) { return a != 0; })) {
        image.blend = IconImage::Blend::Alpha;
        return image;
    }
    for (std::size_t row = 0; row < height; ++row) {
        const std::size_t fileRow = height - 1 - row;
        decodeMaskRow(&dib[layout.maskRowsOffset + fileRow * layout.maskStride], layout.width, &image.mask[row * width]);
    }
    return image;
}

}  // namespace formats::ico
