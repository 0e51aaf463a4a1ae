/*
 * Builds a 24-bit BMP file in one byte vector. The sizes are worked out and checked first, then
 * both headers are appended field by field, so the order of the appends is the file's layout. The
 * pixel rows follow, each fetched as red, green, blue and stored as blue, green, red.
 */
#include "formats/bmp/bmp_writer.h"

#include "formats/bmp/bmp_format.h"
#include "platform/byte_order.h"
#include "platform/error.h"

namespace formats::bmp {

using platform::appendLe16;
using platform::appendLe32;
using platform::Error;
using platform::Raster;

namespace {

constexpr std::uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots an inch

}  // namespace

std::vector<std::uint8_t> encodeBmp24(const Raster& raster) {
    // Rounds a row up to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16.
    const std::uint64_t rowSize = (static_cast<std::uint64_t>(raster.width()) * 3 + 3) / 4 * 4;
    const std::uint64_t imageSize = rowSize * static_cast<std::uint64_t>(raster.height());
    // Must come before the narrowing casts below, which would otherwise keep only the low 32 bits
    // of a size.
    if (imageSize + kHeadersSize > 0xFFFFFFFFu) throw Error("The picture is too large for a BMP file");
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(imageSize + kHeadersSize));
    out.push_back('B');
    out.push_back('M');
    appendLe32(out, static_cast<std::uint32_t>(imageSize + kHeadersSize));
    appendLe32(out, 0);
    appendLe32(out, kHeadersSize);
    appendLe32(out, kInfoHeaderSize);
    appendLe32(out, static_cast<std::uint32_t>(raster.width()));
    // A positive height declares bottom-up rows, so the pixel loop has to run from the last row to
    // the first.
    appendLe32(out, static_cast<std::uint32_t>(raster.height()));
    appendLe16(out, 1);
    appendLe16(out, 24);
    appendLe32(out, 0);
    appendLe32(out, static_cast<std::uint32_t>(imageSize));
    appendLe32(out, kPixelsPerMetre);
    appendLe32(out, kPixelsPerMetre);
    appendLe32(out, 0);
    appendLe32(out, 0);
    std::vector<std::uint8_t> rgbRow(static_cast<std::size_t>(raster.width()) * 3);
    for (int y = raster.height() - 1; y >= 0; --y) {
        raster.readRowRgb(y, 0, raster.width(), rgbRow.data());
        for (int x = 0; x < raster.width(); ++x) {
            out.push_back(rgbRow[3 * static_cast<std::size_t>(x) + 2]);
            out.push_back(rgbRow[3 * static_cast<std::size_t>(x) + 1]);
            out.push_back(rgbRow[3 * static_cast<std::size_t>(x)]);
        }
        for (std::uint64_t pad = static_cast<std::uint64_t>(raster.width()) * 3; pad < rowSize; ++pad) out.push_back(0);
    }
    return out;
}

}  // namespace formats::bmp
