#pragma once

// On-disk structures of an icon file, for the icon reader's use only. All fields are
// little-endian (platform/byte_order.h). The DIB images inside are the BMP decoder's
// business (formats/bmp/dib_decoder.h).

#include <cstddef>
#include <cstdint>

namespace formats::ico {

// Directory header: reserved word, type word (1 icon, 2 cursor; 0 is taken as an icon),
// image count word.
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kHeaderType = 2;
constexpr std::size_t kHeaderCount = 4;
constexpr std::uint32_t kHighestIconType = 1;

// Directory entry: width, height, colour count, reserved (bytes), planes, bit count
// (words), bytes of the image, offset of the image in the file (double words).
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kEntryWidth = 0;
constexpr std::size_t kEntryHeight = 1;
constexpr std::size_t kEntryColorCount = 2;
constexpr std::size_t kEntryBytesInRes = 8;
constexpr std::size_t kEntryImageOffset = 12;
constexpr int kZeroSideMeans = 256;

// An image is either a PNG stream (recognised by its signature) or a DIB: an
// information header, a colour table, the colour (XOR) rows and the AND mask rows.
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace formats::ico
