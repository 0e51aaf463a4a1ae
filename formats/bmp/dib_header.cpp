// The information header of a DIB as this decoder takes it.
//
// A DIB is an information header, optional colour masks, an optional colour table and the
// pixel data. The header comes in two families, told apart by its first field, its own
// size. The OS/2 1.x form has 12 bytes, 16-bit unsigned width and height, and colour
// table entries of 3 bytes (blue, green, red); its table always has 2^bits entries,
// unless the pixel data starts earlier and says fewer fit (files like that exist). The
// Windows form has 40 bytes or more: V2 (52), V3 (56), V4 (108) and V5 (124) keep the
// first 40 bytes and add masks, colour space and profile fields, which are not needed
// here; any size from 40 up is read by its first 40 bytes. A 64-byte header is the OS/2
// 2.x form, whose compression 3 means Huffman coding rather than bit fields, so it is
// refused there. Every other size below 40 is refused, and so is pixel data that starts
// inside the information header. Entries of a Windows colour table have 4 bytes (blue,
// green, red, unused); "colours used" 0 means the full 2^bits, a larger count than 2^bits
// is read past, and the table that 16, 24 and 32-bit bitmaps may carry is skipped. The
// masks and the whole declared table must be in the bytes; the pixel data need not be.
//
// Width and height are signed: a negative height means the rows are stored top to
// bottom instead of the usual bottom to top; a negative width, a zero side, and a
// top-down run-length bitmap are refused.
//
// 32-bit and 16-bit pixels are little-endian words split by masks: the defaults
// 0xFF0000/0xFF00/0xFF for 32 bits and 5-5-5 for 16, or, with compression 3 (bit fields),
// three masks that follow a 40-byte header or sit at offset 40 of a longer one. Each mask
// must be one contiguous run of bits inside the pixel; an empty mask is a channel that
// always reads 0.

#include <algorithm>
#include <bit>
#include <limits>

#include "formats/bmp/bmp_format.h"
#include "formats/bmp/dib_decoder.h"
#include "platform/byte_order.h"

namespace formats::bmp {

namespace {

bool isContiguous(std::uint32_t mask) {
    if (mask == 0) return true;
    const std::uint32_t run = mask >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

bool validMask(std::uint32_t mask, int bitCount) { return isContiguous(mask) && (bitCount == 32 || mask <= 0xFFFFu); }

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

}  // namespace

std::span<const std::uint8_t> DibBytes::from(std::uint64_t offset) const {
    if (offset < head_.size()) return head_.subspan(static_cast<std::size_t>(offset));
    const std::uint64_t inTail = offset - head_.size();
    if (inTail >= tail_.size()) return {};
    return tail_.subspan(static_cast<std::size_t>(inTail));
}

// The one place where a DIB's header is read and every field is checked, before anything
// is allocated. Sizes are compared in 64 bits, remaining bytes against what is needed.
DibFault readDibHeader(const DibBytes& dib, const DibRules& rules, DibHeader& header) {
    const std::uint64_t size = dib.size();
    if (size < 4) return DibFault::Truncated;
    const std::uint32_t headerSize = dib.le32(0);
    const bool core = headerSize == kCoreHeaderSize;
    if (!core && headerSize < kInfoHeaderSize) return DibFault::NotValid;
    if (size < headerSize) return DibFault::Truncated;

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = kCompressionRgb;
    std::uint32_t colorsUsed = 0;
    if (core) {
        width = dib.le16(kCoreWidth);
        height = dib.le16(kCoreHeight);
        planes = dib.le16(kCorePlanes);
        bitCount = dib.le16(kCoreBitCount);
    } else {
        width = static_cast<std::int32_t>(dib.le32(kInfoWidth));
        height = static_cast<std::int32_t>(dib.le32(kInfoHeight));
        planes = dib.le16(kInfoPlanes);
        bitCount = dib.le16(kInfoBitCount);
        compression = dib.le32(kInfoCompression);
        colorsUsed = dib.le32(kInfoColorsUsed);
    }
    if ((rules.planesMustBeOne && planes != 1) || !validBitCount(bitCount) ||
        !validCompression(compression, bitCount, headerSize))
        return DibFault::NotValid;
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) return DibFault::NotValid;

    DibHeader h;
    h.headerSize = headerSize;
    h.width = static_cast<int>(width);
    h.height = static_cast<int>(height < 0 ? -height : height);
    h.topDown = height < 0;
    h.bitCount = static_cast<int>(bitCount);
    h.compression = compression;
    h.colorsUsed = colorsUsed;
    if (h.topDown && h.runLength()) return DibFault::NotValid;

    std::uint64_t position = headerSize;
    h.masks = bitCount == 16 ? platform::kMasks555 : platform::kMasks888;
    if (compression == kCompressionBitfields) {
        std::uint64_t masksAt = kInfoMasks;
        if (headerSize < kMasksInHeaderSize) {
            if (size - position < kMasksSize) return DibFault::Truncated;
            masksAt = position;
            position += kMasksSize;
        }
        h.masks = {dib.le32(masksAt), dib.le32(masksAt + 4), dib.le32(masksAt + 8)};
        if (!validMask(h.masks.red, h.bitCount) || !validMask(h.masks.green, h.bitCount) || !validMask(h.masks.blue, h.bitCount))
            return DibFault::NotValid;
    }

    const std::optional<std::uint64_t> bitsAt = dib.bitsOffset();
    const std::uint64_t fullTable = bitCount <= 8 ? std::uint64_t{1} << bitCount : 0;
    std::uint64_t declaredEntries = fullTable;
    h.entrySize = kInfoColorEntrySize;
    if (core) {
        h.entrySize = kCoreColorEntrySize;
        if (bitsAt && *bitsAt >= position && *bitsAt < position + fullTable * kCoreColorEntrySize)
            declaredEntries = (*bitsAt - position) / kCoreColorEntrySize;
    } else if (colorsUsed != 0) {
        declaredEntries = colorsUsed;
    }
    if ((size - position) / h.entrySize < declaredEntries) return DibFault::Truncated;
    h.tableOffset = position;
    h.tableEntries = static_cast<std::size_t>(std::min(declaredEntries, fullTable));
    position += declaredEntries * h.entrySize;
    h.tableEnd = position;

    if (!bitsAt)
        h.bitsOffset = position;
    else if (*bitsAt < headerSize)
        return DibFault::NotValid;
    else
        h.bitsOffset = *bitsAt;

    h.rowBytes = (static_cast<std::uint64_t>(h.width) * bitCount + 31) / 32 * 4;
    header = h;
    return DibFault::None;
}

bool dibPixelsEarned(const DibHeader& header, std::uint64_t pixelDataBytes, const DibRules& rules) {
    const std::uint64_t pixels = header.pixels();
    if (pixels > rules.maxPixels) return false;
    if (pixels <= rules.freePixels) return true;
    constexpr std::uint64_t kPixelsPerCompressedByte = 64;
    constexpr std::uint64_t kMostCompressedBytes = DibRules::kUnlimited / kPixelsPerCompressedByte;
    std::uint64_t earned = 0;
    if (!header.runLength())
        earned = pixelDataBytes / header.rowBytes * static_cast<std::uint64_t>(header.width);
    else if (pixelDataBytes > kMostCompressedBytes)
        earned = DibRules::kUnlimited;
    else
        earned = pixelDataBytes * kPixelsPerCompressedByte;
    return earned >= pixels;
}

bool dibStoresBottomUp(std::span<const std::uint8_t> header) {
    if (header.size() >= 4 && platform::loadLe32(header.data()) == kCoreHeaderSize) return true;
    return header.size() >= kInfoHeight + 4 && static_cast<std::int32_t>(platform::loadLe32(&header[kInfoHeight])) > 0;
}

}  // namespace formats::bmp
