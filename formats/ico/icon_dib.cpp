#include <algorithm>
#include <vector>

#include "formats/bmp/dib_decoder.h"
#include "formats/ico/icon_decoders.h"
#include "platform/error.h"

namespace formats::ico {

using platform::Error;
using platform::Raster;

namespace {

// An icon image is converted into memory that is written in full, so every pixel must be
// earned by its row (the size rule with no free pixels); icons leave the planes unread.
constexpr bmp::DibRules kIconRules{.freePixels = 0, .maxPixels = bmp::DibRules::kUnlimited, .planesMustBeOne = false};

[[noreturn]] void notValid() { throw Error(kIconImageNotValid); }

// The forms an icon's DIB takes: a Windows header, uncompressed rows of 1, 4, 8, 24 or 32
// bits stored bottom-up (the AND mask's place is defined for them alone), and a colour
// table no longer than its bits can address.
bool iconForm(const bmp::DibHeader& header) {
    if (header.core() || header.bitCount == 16 || header.compression != 0) return false;
    if (header.topDown || header.height < 2) return false;
    return header.bitCount > 8 || header.colorsUsed <= (1u << header.bitCount);
}

std::uint64_t paddedRowBytes(std::uint64_t width, std::uint64_t bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

void decodeMaskRow(const std::uint8_t* in, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) out[x] = (in[x / 8] >> (7 - x % 8)) & 1u ? 0xFF : 0x00;
}

}  // namespace

IconImage decodeIconDib(std::span<const std::uint8_t> dib) {
    const bmp::DibBytes bytes = bmp::DibBytes::run(dib);
    bmp::DibHeader header;
    if (bmp::readDibHeader(bytes, kIconRules, header) != bmp::DibFault::None || !iconForm(header)) notValid();
    // The header's height counts the colour rows and the AND mask rows together.
    header.height /= 2;
    const std::uint64_t pixelData = dib.size() - header.bitsOffset;
    if (!bmp::dibPixelsEarned(header, pixelData, kIconRules)) notValid();
    const auto width = static_cast<std::size_t>(header.width);
    const auto height = static_cast<std::size_t>(header.height);
    const std::uint64_t maskStride = paddedRowBytes(width, 1);
    const std::uint64_t maskOffset = header.bitsOffset + header.rowBytes * height;
    if ((dib.size() - maskOffset) / maskStride < height) notValid();

    bmp::DibDecoded colour = bmp::decodeDibPixels(bytes, header);
    if (colour.fault == bmp::DibFault::NoMemory) bmp::rasterOrThrow(std::move(colour));
    if (colour.fault != bmp::DibFault::None) notValid();
    const Raster& raster = colour.raster;

    IconImage image;
    image.width = header.width;
    image.height = header.height;
    image.color.resize(width * height * 3);
    image.mask.resize(width * height);
    const bool withAlpha = header.bitCount == 32;
    for (std::size_t y = 0; y < height; ++y) {
        raster.readRowRgb(static_cast<int>(y), 0, header.width, &image.color[y * width * 3]);
        if (withAlpha) {
            const std::uint8_t* in = raster.constScanLine(static_cast<int>(y));
            std::uint8_t* alpha = &image.mask[y * width];
            for (std::size_t x = 0; x < width; ++x) alpha[x] = in[4 * x + 3];
        }
    }

    // 32-bit images whose alpha bytes are all 0 are the older form, drawn with the mask.
    if (withAlpha && std::any_of(image.mask.begin(), image.mask.end(), [](std::uint8_t a) { return a != 0; })) {
        image.blend = IconImage::Blend::Alpha;
        return image;
    }
    for (std::size_t row = 0; row < height; ++row) {
        const std::size_t fileRow = height - 1 - row;  // bottom-up
        decodeMaskRow(&dib[maskOffset + fileRow * maskStride], header.width, &image.mask[row * width]);
    }
    return image;
}

}  // namespace formats::ico
