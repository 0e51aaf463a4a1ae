#pragma once

// On-disk structures of a BMP file and of the DIB inside it, for formats/bmp's own use.
// All fields are little-endian (platform/byte_order.h).

#include <cstddef>
#include <cstdint>

namespace formats::bmp {

// File header: "BM", file size, two reserved words, offset of the pixel data.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kFileTypeOffset = 0;
constexpr std::size_t kDataOffsetOffset = 10;

// The information header follows the file header and starts with its own size; the
// offsets below count from its first byte.
constexpr std::size_t kInfoHeaderStart = kFileHeaderSize;

// OS/2 1.x (BITMAPCOREHEADER): size, 16-bit width and height, planes, bit count.
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::size_t kCoreWidth = 4;
constexpr std::size_t kCoreHeight = 6;
constexpr std::size_t kCorePlanes = 8;
constexpr std::size_t kCoreBitCount = 10;
constexpr std::size_t kCoreColorEntrySize = 3;  // blue, green, red

// Windows (BITMAPINFOHEADER, 40 bytes) and its longer versions (V2 52, V3 56, V4 108,
// V5 124), which keep these fields at the same places.
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::size_t kInfoWidth = 4;
constexpr std::size_t kInfoHeight = 8;
constexpr std::size_t kInfoPlanes = 12;
constexpr std::size_t kInfoBitCount = 14;
constexpr std::size_t kInfoCompression = 16;
constexpr std::size_t kInfoColorsUsed = 32;
constexpr std::size_t kInfoColorEntrySize = 4;  // blue, green, red, reserved

// From V2 on, the red, green and blue masks follow at offset 40 inside the header;
// after a shorter header they follow the header.
constexpr std::uint32_t kMasksInHeaderSize = 52;
constexpr std::size_t kInfoMasks = 40;
constexpr std::size_t kMasksSize = 12;

// OS/2 2.x (BITMAPINFOHEADER2): the first 40 bytes as in Windows, but compression 3 is
// Huffman 1D, not bit fields, and bytes 40 to 63 hold no masks.
constexpr std::uint32_t kOs2InfoHeaderSize = 64;

enum Compression : std::uint32_t {
    kCompressionRgb = 0,
    kCompressionRle8 = 1,
    kCompressionRle4 = 2,
    kCompressionBitfields = 3,
};

// Escape codes of a run-length stream: a pair (0, code).
constexpr std::uint8_t kRleEndOfLine = 0;
constexpr std::uint8_t kRleEndOfBitmap = 1;
constexpr std::uint8_t kRleDelta = 2;

}  // namespace formats::bmp
