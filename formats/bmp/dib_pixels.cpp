// The pixel data of a DIB.
//
// Uncompressed rows are padded to a multiple of 4 bytes and copied as they are, except
// that 24-bit pixels are blue, green, red and the raster keeps red, green, blue.
//
// Run-length data (RLE8 for 8 bits, RLE4 for 4 bits) is a stream of byte pairs starting
// at the bottom-left pixel. A pair (n, v) with n > 0 is a run of n pixels: v for RLE8,
// the two nibbles of v in turn for RLE4. A pair (0, c) is an escape: c = 0 ends the line
// (next row up, column 0), c = 1 ends the bitmap, c = 2 is a delta whose next two bytes
// move right and up, and c >= 3 starts an absolute run of c pixels (bytes or nibbles)
// padded to an even number of bytes. Pixels the stream never sets keep colour-table
// index 0; a run, absolute run or delta that would leave the picture makes the DIB
// invalid.
//
// Pixel data (uncompressed rows or run-length stream) that ends early is read as far as
// it goes; missing bytes stay 0. The raster's memory comes zero-filled from the system,
// and large buffers are mapped lazily, so a DIB that declares a large picture with little
// data costs only the pages its data touches.

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "formats/bmp/bmp_format.h"
#include "formats/bmp/dib_decoder.h"
#include "platform/cpu_features.h"
#include "platform/error.h"
#include "platform/system_error.h"

namespace formats::bmp {

using platform::Color;
using platform::PixelLayout;
using platform::Raster;

namespace {

PixelLayout pixelLayoutOf(const DibBytes& dib, const DibHeader& header) {
    switch (header.bitCount) {
    case 16: return PixelLayout::masked16(header.masks);
    case 24: return PixelLayout::rgb24();
    case 32: return PixelLayout::masked32(header.masks);
    default: break;
    }
    std::vector<Color> table(header.tableEntries);
    std::uint64_t entry = header.tableOffset;
    for (Color& color : table) {
        color = platform::rgb(dib.at(entry + 2), dib.at(entry + 1), dib.at(entry));
        entry += header.entrySize;
    }
    return PixelLayout::indexed(header.bitCount, std::move(table));
}

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

#if defined(__x86_64__) || defined(__i386__)
// Five pixels a step with one byte shuffle. Each 16-byte store also writes the first
// byte of the next pixel, which the next step writes again, so it stops 6 pixels short
// of the end and leaves the rest to the plain loop. Returns the pixels done.
__attribute__((target("ssse3"))) std::size_t bgrToRgbShuffled(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t done = 0;
    for (; pixels - done >= 6; done += 5) {
        __m128i v;
        std::memcpy(&v, in + 3 * done, sizeof v);
        v = _mm_shuffle_epi8(v, order);
        std::memcpy(out + 3 * done, &v, sizeof v);
    }
    return done;
}

bool canShuffleBytes() { return platform::cpuFeatures().ssse3; }
#endif

// Blue, green, red to red, green, blue; a pixel cut short keeps what it has. Without
// a byte shuffle, four pixels at a time as three little-endian words:
// b0 g0 r0 b1 | g1 r1 b2 g2 | r2 b3 g3 r3 become r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3.
void bgrToRgb(const std::uint8_t* in, std::uint8_t* out, std::size_t bytes) {
    std::size_t pixels = bytes / 3;
#if defined(__x86_64__) || defined(__i386__)
    if (canShuffleBytes()) {
        const std::size_t done = bgrToRgbShuffled(in, out, pixels);
        pixels -= done;
        in += 3 * done;
        out += 3 * done;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; pixels >= 4; pixels -= 4, in += 12, out += 12) {
            const std::uint32_t w0 = load32(in);
            const std::uint32_t w1 = load32(in + 4);
            const std::uint32_t w2 = load32(in + 8);
            store32(out, ((w0 >> 16) & 0xFFu) | (w0 & 0xFF00u) | ((w0 & 0xFFu) << 16) | ((w1 & 0xFF00u) << 16));
            store32(out + 4, (w1 & 0xFFu) | ((w0 >> 24) << 8) | ((w2 & 0xFFu) << 16) | (w1 & 0xFF000000u));
            store32(out + 8, ((w1 >> 16) & 0xFFu) | ((w2 >> 24) << 8) | (w2 & 0xFF0000u) | ((w2 & 0xFF00u) << 16));
        }
    }
    for (; pixels > 0; --pixels, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
    const std::size_t rest = bytes % 3;
    if (rest >= 1) out[2] = in[0];
    if (rest == 2) out[1] = in[1];
}

void decodeRows(const DibHeader& header, std::span<const std::uint8_t> data, Raster& raster) {
    std::uint8_t* bits = raster.bits();
    const std::size_t stride = raster.stride();
    const std::uint64_t fileRow = header.rowBytes;
    const std::uint64_t rowsWithData = data.size() / fileRow + (data.size() % fileRow != 0 ? 1 : 0);
    const std::uint64_t rows = std::min<std::uint64_t>(rowsWithData, static_cast<std::uint64_t>(header.height));
    for (std::uint64_t i = 0; i < rows; ++i) {
        const std::uint64_t start = i * fileRow;
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>({fileRow, data.size() - start, stride}));
        const std::uint64_t y = header.topDown ? i : static_cast<std::uint64_t>(header.height) - 1 - i;
        std::uint8_t* out = bits + y * stride;
        if (header.bitCount == 24)
            bgrToRgb(data.data() + start, out, length);
        else
            std::memcpy(out, data.data() + start, length);
    }
}

void setNibble(std::uint8_t* row, std::uint64_t x, std::uint32_t index) {
    std::uint8_t& byte = row[x >> 1];
    if (x & 1)
        byte = static_cast<std::uint8_t>((byte & 0xF0u) | (index & 0x0Fu));
    else
        byte = static_cast<std::uint8_t>((byte & 0x0Fu) | (index << 4));
}

DibFault decodeRunLength(const DibHeader& header, std::span<const std::uint8_t> data, Raster& raster) {
    const bool nibbles = header.compression == kCompressionRle4;
    const std::uint64_t width = static_cast<std::uint64_t>(header.width);
    const std::uint64_t height = static_cast<std::uint64_t>(header.height);
    std::uint8_t* bits = raster.bits();
    const std::size_t stride = raster.stride();
    const std::uint8_t* p = data.data();
    const std::uint8_t* const end = p + data.size();
    std::uint64_t x = 0;
    std::uint64_t row = 0;  // counted from the bottom
    // The row a run of count pixels from x paints, or nothing when it would leave the picture.
    auto target = [&](std::uint64_t count) -> std::uint8_t* {
        if (row >= height || count > width - x) return nullptr;
        return bits + (height - 1 - row) * stride;
    };

    while (end - p >= 2) {
        const std::uint32_t count = p[0];
        const std::uint32_t code = p[1];
        p += 2;
        if (count != 0) {
            std::uint8_t* out = target(count);
            if (out == nullptr) return DibFault::NotValid;
            if (nibbles) {
                for (std::uint32_t i = 0; i < count; ++i) setNibble(out, x + i, (i & 1) ? (code & 0x0Fu) : (code >> 4));
            } else {
                std::memset(out + x, static_cast<int>(code), count);
            }
            x += count;
            continue;
        }
        switch (code) {
        case kRleEndOfLine:
            x = 0;
            ++row;
            break;
        case kRleEndOfBitmap: return DibFault::None;
        case kRleDelta:
            if (end - p < 2) return DibFault::None;
            x += p[0];
            row += p[1];
            p += 2;
            if (x > width || row > height) return DibFault::NotValid;
            break;
        default: {
            std::uint8_t* out = target(code);
            if (out == nullptr) return DibFault::NotValid;
            const std::size_t bytes = nibbles ? (code + 1) / 2 : code;
            const std::size_t available = std::min<std::size_t>(bytes, static_cast<std::size_t>(end - p));
            if (nibbles) {
                const std::uint32_t pixels = std::min<std::uint32_t>(code, static_cast<std::uint32_t>(available * 2));
                for (std::uint32_t i = 0; i < pixels; ++i)
                    setNibble(out, x + i, (i & 1) ? (p[i >> 1] & 0x0Fu) : (p[i >> 1] >> 4));
            } else {
                std::memcpy(out + x, p, available);
            }
            p += std::min<std::size_t>(bytes + (bytes & 1), static_cast<std::size_t>(end - p));
            x += code;
        }
        }
    }
    return DibFault::None;
}

DibDecoded failed(DibFault fault, int systemError = 0) {
    DibDecoded decoded;
    decoded.fault = fault;
    decoded.systemError = systemError;
    return decoded;
}

}  // namespace

DibDecoded decodeDibPixels(const DibBytes& dib, const DibHeader& header) {
    DibDecoded decoded;
    const int code = decoded.raster.tryReset(header.width, header.height, pixelLayoutOf(dib, header));
    if (code < 0) return failed(DibFault::NotValid);
    if (code > 0) return failed(DibFault::NoMemory, code);
    const std::span<const std::uint8_t> data = dib.from(header.bitsOffset);
    if (!header.runLength()) {
        decodeRows(header, data, decoded.raster);
        return decoded;
    }
    const DibFault fault = decodeRunLength(header, data, decoded.raster);
    if (fault != DibFault::None) return failed(fault);
    return decoded;
}

DibDecoded decodeDib(const DibBytes& dib, const DibRules& rules) {
    DibHeader header;
    const DibFault fault = readDibHeader(dib, rules, header);
    if (fault != DibFault::None) return failed(fault);
    if (!dibPixelsEarned(header, dib.from(header.bitsOffset).size(), rules)) return failed(DibFault::Unearned);
    return decodeDibPixels(dib, header);
}

Raster rasterOrThrow(DibDecoded decoded) {
    switch (decoded.fault) {
    case DibFault::None: return std::move(decoded.raster);
    case DibFault::Truncated: throw platform::Error(kStreamReadError);
    case DibFault::NotValid:
    case DibFault::Unearned: throw platform::Error(kNotValid);
    case DibFault::NoMemory: break;
    }
    throw platform::Error("System Error.  Code: " + std::to_string(decoded.systemError) + ".\n" +
                          platform::systemErrorText(decoded.systemError));
}

}  // namespace formats::bmp
