#include "formats/metafile/dib.h"

#include "formats/bmp/dib_decoder.h"
#include "platform/error.h"

namespace formats::metafile {

using platform::Raster;

namespace {

// A compressed bitmap can describe far more pixels than it has bytes: past 4 megapixels a
// bitmap must earn its pixels with its bytes, and past 100 megapixels none is drawn (the
// player copies a bitmap once more to paint it).
constexpr bmp::DibRules kBitmapRules{.freePixels = 4u << 20, .maxPixels = 100u << 20};
// The header versions a packed bitmap may have (up to V5), and the colours its table may hold.
constexpr std::uint32_t kLongestHeader = 124;
constexpr std::uint64_t kMostColours = 256;
// As in a BMP file, a bitmap's header and bits together stay below 4 GiB.
constexpr std::uint64_t kMostBytes = 0xFFFFFFFFu - 14;

}  // namespace

std::optional<std::size_t> packedDibHeaderBytes(std::span<const std::uint8_t> packedDib) {
    bmp::DibHeader header;
    if (bmp::readDibHeader(bmp::DibBytes::run(packedDib), bmp::DibRules{}, header) != bmp::DibFault::None) return std::nullopt;
    if (header.core()) return static_cast<std::size_t>(header.tableEnd);
    const std::uint64_t colours = header.colorsUsed != 0 ? header.colorsUsed : header.tableEntries;
    if (header.headerSize > kLongestHeader || colours > kMostColours) return std::nullopt;
    // Masks after the header are counted only behind the 40-byte one, as metafile writers
    // place them; a header of 41 to 51 bytes has its bits start where its masks do.
    const bool masksAfter = header.compression == 3 && header.headerSize < 52;
    if (masksAfter && header.headerSize != 40) return static_cast<std::size_t>(header.tableEnd - 12);
    return static_cast<std::size_t>(header.tableEnd);
}

bool dibIsBottomUp(std::span<const std::uint8_t> header) { return bmp::dibStoresBottomUp(header); }

Raster decodeDib(std::span<const std::uint8_t> packedDib) {
    const std::optional<std::size_t> headerBytes = packedDibHeaderBytes(packedDib);
    if (!headerBytes || packedDib.size() > kMostBytes) throw platform::Error(bmp::kNotValid);
    return bmp::rasterOrThrow(bmp::decodeDib(bmp::DibBytes::run(packedDib, *headerBytes)));
}

std::optional<Raster> tryDecodeDib(std::span<const std::uint8_t> header, std::span<const std::uint8_t> bits) {
    if (std::uint64_t{header.size()} + bits.size() > kMostBytes) return std::nullopt;
    bmp::DibDecoded decoded = bmp::decodeDib(bmp::DibBytes::split(header, bits), kBitmapRules);
    // A bitmap that cannot be decoded, for any fault (its memory included), is left out of
    // the drawing, as a player skips it; the picture around it is still drawn.
    if (decoded.fault != bmp::DibFault::None) return std::nullopt;
    return std::move(decoded.raster);
}

}  // namespace formats::metafile
