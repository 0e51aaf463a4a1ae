#include "formats/bmp/bmp_writer.h"

#include "platform/error.h"

namespace formats::bmp {

using platform::Raster;
using platform::Error;
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> encodeBmp24(const Raster& raster) {
    const std::uint64_t rowSize = (static_cast<std::uint64_t>(raster.width()) * 3 + 3) / 4 * 4;
    const std::uint64_t imageSize = rowSize * static_cast<std::uint64_t>(raster.height());
    if (imageSize + 54 > 0xFFFFFFFFu) throw Error("The picture is too large for a BMP file");
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(imageSize + 54));
    out.push_back('B');
    out.push_back('M');
    put32(out, static_cast<std::uint32_t>(imageSize + 54));
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(raster.width()));
    put32(out, static_cast<std::uint32_t>(raster.height()));
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(imageSize));
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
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
