#include "formats/metafile/dib.h"

#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "platform/error.h"
#include "formats/metafile/byte_reader.h"

namespace formats::metafile {

using platform::Raster;
using platform::Error;
using platform::rowBytes;
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
// A compressed bitmap can describe far more pixels than it has bytes; past this it must
// pay for its pixels with its bytes.
constexpr std::uint64_t kFreePixels = 4u << 20;
// Past this no bitmap is drawn: the player copies it once more to paint it.
constexpr std::uint64_t kMaxPixels = 100u << 20;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    put16(out, at, value & 0xFFFFu);
    put16(out, at + 2, value >> 16);
}

Raster decodeWithFileHeader(std::span<const std::uint8_t> header, std::span<const std::uint8_t> bits) {
    const std::uint64_t total = kFileHeaderBytes + static_cast<std::uint64_t>(header.size()) + bits.size();
    if (total > 0xFFFFFFFFu) throw Error("Bitmap image is not valid");
    std::vector<std::uint8_t> file(static_cast<std::size_t>(total));
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, static_cast<std::uint32_t>(total));
    put32(file, 10, static_cast<std::uint32_t>(kFileHeaderBytes + header.size()));
    std::copy(header.begin(), header.end(), file.begin() + kFileHeaderBytes);
    std::copy(bits.begin(), bits.end(), file.begin() + static_cast<std::ptrdiff_t>(kFileHeaderBytes + header.size()));
    return bmp::decodeBmp(file);
}

}  // namespace

std::optional<std::size_t> packedDibHeaderBytes(std::span<const std::uint8_t> packedDib) {
    ByteReader in(packedDib);
    const std::uint32_t headerSize = in.u32(0);
    std::uint64_t bytes = 0;
    if (headerSize == 12) {
        const std::uint32_t bitCount = in.u16(10);
        bytes = 12 + (bitCount <= 8 ? 3ull << bitCount : 0);
    } else if (headerSize >= 40 && headerSize <= 124) {
        const std::uint32_t bitCount = in.u16(14);
        const std::uint32_t compression = in.u32(16);
        std::uint64_t colours = in.u32(32);
        if (colours == 0 && bitCount <= 8) colours = 1ull << bitCount;
        if (colours > 256) return std::nullopt;
        bytes = headerSize + 4 * colours;
        if (headerSize == 40 && compression == kBiBitfields) bytes += 12;
    } else {
        return std::nullopt;
    }
    if (in.failed() || bytes > packedDib.size()) return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

bool dibIsBottomUp(std::span<const std::uint8_t> header) {
    ByteReader in(header);
    return in.u32(0) == 12 || in.i32(8) > 0;
}

Raster decodeDib(std::span<const std::uint8_t> packedDib) {
    const std::optional<std::size_t> headerBytes = packedDibHeaderBytes(packedDib);
    if (!headerBytes) throw Error("Bitmap image is not valid");
    return decodeWithFileHeader(packedDib.first(*headerBytes), packedDib.subspan(*headerBytes));
}

std::optional<Raster> tryDecodeDib(std::span<const std::uint8_t> header, std::span<const std::uint8_t> bits) {
    ByteReader in(header);
    const std::uint32_t headerSize = in.u32(0);
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t bitCount = 0;
    if (headerSize == 12) {
        width = in.u16(4);
        height = in.u16(6);
        bitCount = in.u16(10);
    } else {
        const std::int32_t w = in.i32(4);
        const std::int32_t h = in.i32(8);
        width = w < 0 ? 0 : static_cast<std::uint64_t>(w);
        height = h < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(h)) : static_cast<std::uint64_t>(h);
        bitCount = in.u16(14);
        compression = in.u32(16);
    }
    if (in.failed() || width > 0xFFFFFFFFu || height > 0xFFFFFFFFu) return std::nullopt;
    // The BMP reader reads short pixel data as far as it goes; a large picture must bring
    // its rows (or, compressed, a byte for every 64 pixels) to be copied and drawn.
    const std::uint64_t pixels = width * height;
    const bool compressed = compression != kBiRgb && compression != kBiBitfields;
    const std::uint64_t rowBytes = (width * std::max<std::uint32_t>(bitCount, 1) + 31) / 32 * 4;
    const std::uint64_t earned = compressed ? bits.size() * 64ull : bits.size() / std::max<std::uint64_t>(rowBytes, 1) * width;
    if (pixels > kMaxPixels || (pixels > kFreePixels && earned < pixels)) return std::nullopt;
    try {
        Raster raster = decodeWithFileHeader(header, bits);
        if (raster.empty()) return std::nullopt;
        return raster;
    } catch (const Error&) {
        // A bitmap the BMP reader refuses is left out of the drawing, as a player skips it.
        return std::nullopt;
    }
}

}  // namespace formats::metafile
