// Icon files.
//
// A 6-byte directory header (reserved, type, count) is followed by count entries of 16
// bytes; each entry gives a width, height and colour-count byte for the choice of image
// (0 in the width or height byte means 256, 0 in the colour count means 256 colours or
// more), and the size and file offset of its image. Type 1 is an icon, 2 a cursor; old
// writers left the type 0, which is read as an icon.
//
// An image is either a PNG stream (the large entries of modern icons; recognised by the
// PNG signature) or a DIB without file header: a BITMAPINFOHEADER whose height counts the
// colour rows and the AND mask rows together, the colour table, the colour (XOR) rows
// bottom-up, then the 1-bit AND mask rows bottom-up, each row padded to 4 bytes. The image
// in the DIB keeps its own width and height even when the directory entry says otherwise
// (such files exist and draw elsewhere); its bytes are paid for by the file, so no other
// limit is needed. A PNG stream compresses, so its size must equal the entry's (at most
// 256 x 256) before anything is decoded.
//
// 32-bit DIBs carry an alpha byte per pixel. When any of them is not 0 the image is drawn
// with that alpha and the AND mask is ignored, as current systems show such icons; an
// all-zero alpha channel is the older form, drawn with the AND mask.

#include "formats/ico/icon_reader.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "formats/ico/icon_decoders.h"
#include "formats/ico/icon_format.h"
#include "platform/byte_order.h"
#include "platform/error.h"

namespace formats::ico {

using platform::Error;

namespace {

const std::string kStreamReadError = "Stream read error";

std::uint32_t countRank(int colorCount) { return colorCount == 0 ? 0x100u : static_cast<std::uint32_t>(colorCount); }

// Whether a side is no worse than the current choice's against the target.
bool sideNoWorse(int side, int current, int target) {
    if (std::abs(side - target) > std::abs(current - target)) return false;
    return side <= target || side <= current;
}

bool startsWithPng(std::span<const std::uint8_t> image) {
    return image.size() >= sizeof ico::kPngSignature &&
           std::equal(std::begin(ico::kPngSignature), std::end(ico::kPngSignature), image.begin());
}

}  // namespace

std::vector<IconEntry> readIconDirectory(std::span<const std::uint8_t> file) {
    if (file.size() < ico::kHeaderSize) throw Error(kStreamReadError);
    if (platform::loadLe16(&file[ico::kHeaderType]) > ico::kHighestIconType) throw Error(kIconImageNotValid);
    const std::uint32_t count = platform::loadLe16(&file[ico::kHeaderCount]);
    if (count == 0) throw Error(kIconImageNotValid);
    if ((file.size() - ico::kHeaderSize) / ico::kEntrySize < count) throw Error(kStreamReadError);

    std::vector<IconEntry> entries(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = &file[ico::kHeaderSize + std::size_t{i} * ico::kEntrySize];
        IconEntry& entry = entries[i];
        entry.width = e[ico::kEntryWidth] == 0 ? ico::kZeroSideMeans : e[ico::kEntryWidth];
        entry.height = e[ico::kEntryHeight] == 0 ? ico::kZeroSideMeans : e[ico::kEntryHeight];
        entry.colorCount = e[ico::kEntryColorCount];
        entry.imageBytes = platform::loadLe32(e + ico::kEntryBytesInRes);
        entry.imageOffset = platform::loadLe32(e + ico::kEntryImageOffset);
    }
    return entries;
}

std::size_t chooseIconImage(std::span<const IconEntry> entries, int targetWidth, int targetHeight) {
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const IconEntry& candidate = entries[i];
        const IconEntry& current = entries[chosen];
        if (countRank(candidate.colorCount) >= countRank(current.colorCount) &&
            sideNoWorse(candidate.width, current.width, targetWidth) &&
            sideNoWorse(candidate.height, current.height, targetHeight))
            chosen = i;
    }
    return chosen;
}

IconImage decodeIconImage(std::span<const std::uint8_t> file, const IconEntry& entry) {
    // Both values are 32-bit, so their sum cannot overflow 64 bits.
    if (std::uint64_t{entry.imageOffset} + entry.imageBytes > file.size()) throw Error(kIconImageNotValid);
    const std::span<const std::uint8_t> image = file.subspan(entry.imageOffset, entry.imageBytes);
    if (startsWithPng(image)) return decodeIconPng(image, entry.width, entry.height);
    return decodeIconDib(image);
}

}  // namespace formats::ico
