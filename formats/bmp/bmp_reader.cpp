#include "formats/bmp/bmp_reader.h"

// The BMP format as this reader takes it.
//
// A file is a 14-byte file header ("BM", the file size, which nobody trusts and this
// reader ignores, and the offset of the pixel data), an information header, optional
// colour masks, an optional colour table and the pixel data.
//
// The information header comes in two families, told apart by its first field, its own
// size. The OS/2 1.x form has 12 bytes, 16-bit unsigned width and height, and colour
// table entries of 3 bytes (blue, green, red); its table always has 2^bits entries,
// unless the pixel-data offset says fewer fit (files like that exist). The Windows form
// has 40 bytes or more: V2 (52), V3 (56), V4 (108) and V5 (124) keep the first 40 bytes
// and add masks, colour space and profile fields, which are not needed here; any size
// from 40 up is read by its first 40 bytes. A 64-byte header is the OS/2 2.x form,
// whose compression 3 means Huffman coding rather than bit fields, so it is refused
// there. Every other size below 40 is refused, and so is a pixel-data offset that
// points into the headers (0 means right after the colour table). Entries of a Windows
// colour table have 4 bytes (blue, green, red, unused); "colours used" 0 means the full
// 2^bits, a larger count than 2^bits is read past, and the table that 16, 24 and
// 32-bit files may carry is skipped. The masks and the whole declared table must be in
// the file; the pixel data need not be.
//
// Width and height are signed: a negative height means the rows are stored top to
// bottom instead of the usual bottom to top; a negative width, a zero side, and a
// top-down run-length file are refused.
//
// Uncompressed rows are padded to a multiple of 4 bytes. 24-bit pixels are blue, green,
// red (the raster keeps red, green, blue, so they are swapped); 32-bit and 16-bit pixels
// are little-endian words split by masks: the defaults 0xFF0000/0xFF00/0xFF for 32 bits
// and 5-5-5 for 16, or, with compression 3 (bit fields), three masks that follow a
// 40-byte header or sit at offset 40 of a longer one. Each mask must be one contiguous
// run of bits inside the pixel; an empty mask is a channel that always reads 0.
//
// Run-length files (RLE8 for 8 bits, RLE4 for 4 bits) are a stream of byte pairs
// starting at the bottom-left pixel. A pair (n, v) with n > 0 is a run of n pixels:
// v for RLE8, the two nibbles of v in turn for RLE4. A pair (0, c) is an escape: c = 0
// ends the line (next row up, column 0), c = 1 ends the bitmap, c = 2 is a delta whose
// next two bytes move right and up, and c >= 3 starts an absolute run of c pixels
// (bytes or nibbles) padded to an even number of bytes. Pixels the stream never sets
// keep colour-table index 0; a run, absolute run or delta that would leave the picture
// makes the file invalid.
//
// A file whose pixel data (uncompressed rows or run-length stream) ends early is read
// as far as it goes; missing bytes stay 0. The raster's memory comes zero-filled from
// the system, and large buffers are mapped lazily, so a file that declares a large
// picture with little data costs only the pages its data touches.

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "formats/bmp/bmp_format.h"
#include "platform/cpu_features.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/system_error.h"

namespace formats::bmp {

using platform::ChannelMasks;
using platform::Raster;
using platform::Color;
using platform::Error;
using platform::rgb;
using platform::kMasks555;
using platform::kMasks888;
using platform::systemErrorText;
using platform::readWholeFile;
using platform::PixelLayout;
namespace {



constexpr const char* kStreamReadError = "Stream read error";
constexpr const char* kNotValid = "Bitmap image is not valid";

[[noreturn]] void fail(const char* message) { throw Error(message); }

// Everything the pixel decoding needs, taken from the headers and checked.
struct BmpLayout {
    int width = 0;
    int height = 0;  // rows, always positive
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kCompressionRgb;
    ChannelMasks masks;
    std::size_t tableOffset = 0;
    std::size_t tableEntries = 0;  // entries the raster keeps: at most 2^bitCount
    std::size_t entrySize = kInfoColorEntrySize;
    std::size_t dataOffset = 0;        // at or past the end when there is no pixel data
    std::uint64_t fileRowBytes = 0;    // an uncompressed row with its padding

    bool runLength() const { return compression == kCompressionRle8 || compression == kCompressionRle4; }
};

bool isContiguous(std::uint32_t mask) {
    if (mask == 0) return true;
    const std::uint32_t run = mask >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

bool validMask(std::uint32_t mask, int bitCount) {
    return isContiguous(mask) && (bitCount == 32 || mask <= 0xFFFFu);
}

bool validBitCount(std::uint32_t bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

bool validCompression(std::uint32_t compression, std::uint32_t bitCount, std::uint32_t headerSize) {
    switch (compression) {
        case kCompressionRgb: return true;
        case kCompressionRle8: return bitCount == 8;
        case kCompressionRle4: return bitCount == 4;
        case kCompressionBitfields: return (bitCount == 16 || bitCount == 32) && headerSize != kOs2InfoHeaderSize;
        default: return false;
    }
}

// The one place where the headers are read and every field is checked, before anything
// is allocated. Sizes are compared in 64 bits, remaining bytes against what is needed.
BmpLayout readLayout(std::span<const std::uint8_t> bytes) {
    const std::uint64_t size = bytes.size();
    const std::uint8_t* file = bytes.data();
    if (size < kFileHeaderSize) fail(kStreamReadError);
    if (file[kFileTypeOffset] != 'B' || file[kFileTypeOffset + 1] != 'M') fail(kNotValid);
    if (size < kInfoHeaderStart + 4) fail(kStreamReadError);

    const std::uint32_t headerSize = le32(file + kInfoHeaderStart);
    const bool core = headerSize == kCoreHeaderSize;
    if (!core && headerSize < kInfoHeaderSize) fail(kNotValid);
    if (size - kInfoHeaderStart < headerSize) fail(kStreamReadError);
    const std::uint8_t* header = file + kInfoHeaderStart;

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = kCompressionRgb;
    std::uint32_t colorsUsed = 0;
    if (core) {
        width = le16(header + kCoreWidth);
        height = le16(header + kCoreHeight);
        planes = le16(header + kCorePlanes);
        bitCount = le16(header + kCoreBitCount);
    } else {
        width = static_cast<std::int32_t>(le32(header + kInfoWidth));
        height = static_cast<std::int32_t>(le32(header + kInfoHeight));
        planes = le16(header + kInfoPlanes);
        bitCount = le16(header + kInfoBitCount);
        compression = le32(header + kInfoCompression);
        colorsUsed = le32(header + kInfoColorsUsed);
    }
    if (planes != 1 || !validBitCount(bitCount) || !validCompression(compression, bitCount, headerSize)) fail(kNotValid);
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) fail(kNotValid);

    BmpLayout layout;
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height < 0 ? -height : height);
    layout.topDown = height < 0;
    layout.bitCount = static_cast<int>(bitCount);
    layout.compression = compression;
    if (layout.topDown && layout.runLength()) fail(kNotValid);

    std::uint64_t position = kInfoHeaderStart + std::uint64_t{headerSize};
    layout.masks = bitCount == 16 ? kMasks555 : kMasks888;
    if (compression == kCompressionBitfields) {
        const std::uint8_t* masks = header + kInfoMasks;
        if (headerSize < kMasksInHeaderSize) {
            if (size - position < kMasksSize) fail(kStreamReadError);
            masks = file + position;
            position += kMasksSize;
        }
        layout.masks = {le32(masks), le32(masks + 4), le32(masks + 8)};
        const int bits = layout.bitCount;
        if (!validMask(layout.masks.red, bits) || !validMask(layout.masks.green, bits) || !validMask(layout.masks.blue, bits))
            fail(kNotValid);
    }

    const std::uint32_t dataOffsetField = le32(file + kDataOffsetOffset);
    const std::uint64_t fullTable = bitCount <= 8 ? std::uint64_t{1} << bitCount : 0;
    std::uint64_t declaredEntries = fullTable;
    if (core) {
        layout.entrySize = kCoreColorEntrySize;
        if (dataOffsetField >= position && dataOffsetField < position + fullTable * kCoreColorEntrySize)
            declaredEntries = (dataOffsetField - position) / kCoreColorEntrySize;
    } else if (colorsUsed != 0) {
        declaredEntries = colorsUsed;
    }
    if ((size - position) / layout.entrySize < declaredEntries) fail(kStreamReadError);
    layout.tableOffset = static_cast<std::size_t>(position);
    layout.tableEntries = static_cast<std::size_t>(std::min(declaredEntries, fullTable));
    position += declaredEntries * layout.entrySize;

    if (dataOffsetField == 0) layout.dataOffset = static_cast<std::size_t>(position);
    else if (dataOffsetField < kInfoHeaderStart + std::uint64_t{headerSize}) fail(kNotValid);
    else layout.dataOffset = dataOffsetField;

    layout.fileRowBytes = (static_cast<std::uint64_t>(layout.width) * bitCount + 31) / 32 * 4;
    return layout;
}

PixelLayout pixelLayoutOf(const BmpLayout& layout, std::span<const std::uint8_t> bytes) {
    switch (layout.bitCount) {
        case 16: return PixelLayout::masked16(layout.masks);
        case 24: return PixelLayout::rgb24();
        case 32: return PixelLayout::masked32(layout.masks);
        default: break;
    }
    std::vector<Color> table(layout.tableEntries);
    const std::uint8_t* entry = bytes.data() + layout.tableOffset;
    for (Color& color : table) {
        color = rgb(entry[2], entry[1], entry[0]);
        entry += layout.entrySize;
    }
    return PixelLayout::indexed(layout.bitCount, std::move(table));
}

Raster allocateRaster(const BmpLayout& layout, PixelLayout pixelLayout) {
    Raster raster;
    const int code = raster.tryReset(layout.width, layout.height, std::move(pixelLayout));
    if (code == 0) return raster;
    if (code < 0) fail(kNotValid);
    throw Error("System Error.  Code: " + std::to_string(code) + ".\n" + systemErrorText(code));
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

void decodeRows(const BmpLayout& layout, std::span<const std::uint8_t> data, Raster& raster) {
    std::uint8_t* bits = raster.bits();
    const std::size_t stride = raster.stride();
    const std::uint64_t fileRow = layout.fileRowBytes;
    const std::uint64_t rowsWithData = data.size() / fileRow + (data.size() % fileRow != 0 ? 1 : 0);
    const std::uint64_t rows = std::min<std::uint64_t>(rowsWithData, static_cast<std::uint64_t>(layout.height));
    for (std::uint64_t i = 0; i < rows; ++i) {
        const std::uint64_t start = i * fileRow;
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>({fileRow, data.size() - start, stride}));
        const std::uint64_t y = layout.topDown ? i : static_cast<std::uint64_t>(layout.height) - 1 - i;
        std::uint8_t* out = bits + y * stride;
        if (layout.bitCount == 24) bgrToRgb(data.data() + start, out, length);
        else std::memcpy(out, data.data() + start, length);
    }
}

void setNibble(std::uint8_t* row, std::uint64_t x, std::uint32_t index) {
    std::uint8_t& byte = row[x >> 1];
    if (x & 1) byte = static_cast<std::uint8_t>((byte & 0xF0u) | (index & 0x0Fu));
    else byte = static_cast<std::uint8_t>((byte & 0x0Fu) | (index << 4));
}

void decodeRunLength(const BmpLayout& layout, std::span<const std::uint8_t> data, Raster& raster) {
    const bool nibbles = layout.compression == kCompressionRle4;
    const std::uint64_t width = static_cast<std::uint64_t>(layout.width);
    const std::uint64_t height = static_cast<std::uint64_t>(layout.height);
    std::uint8_t* bits = raster.bits();
    const std::size_t stride = raster.stride();
    const std::uint8_t* p = data.data();
    const std::uint8_t* const end = p + data.size();
    std::uint64_t x = 0;
    std::uint64_t row = 0;  // counted from the bottom
    auto target = [&](std::uint64_t count) {
        if (row >= height || count > width - x) fail(kNotValid);
        return bits + (height - 1 - row) * stride;
    };

    while (end - p >= 2) {
        const std::uint32_t count = p[0];
        const std::uint32_t code = p[1];
        p += 2;
        if (count != 0) {
            std::uint8_t* out = target(count);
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
            case kRleEndOfBitmap: return;
            case kRleDelta:
                if (end - p < 2) return;
                x += p[0];
                row += p[1];
                p += 2;
                if (x > width || row > height) fail(kNotValid);
                break;
            default: {
                std::uint8_t* out = target(code);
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
}

}  // namespace

Raster decodeBmp(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return Raster();
    const BmpLayout layout = readLayout(bytes);
    Raster raster = allocateRaster(layout, pixelLayoutOf(layout, bytes));
    const std::span<const std::uint8_t> data =
        layout.dataOffset < bytes.size() ? bytes.subspan(layout.dataOffset) : std::span<const std::uint8_t>{};
    if (layout.runLength()) decodeRunLength(layout, data, raster);
    else decodeRows(layout, data, raster);
    return raster;
}

Raster readBmpFile(const std::string& name) {
    const std::vector<std::uint8_t> bytes = readWholeFile(name);
    return decodeBmp(bytes);
}

}  // namespace formats::bmp
