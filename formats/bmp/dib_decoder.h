#pragma once

// The one decoder of device-independent bitmaps (DIBs): the information header of every
// version (OS/2 1.x core, Windows 40 bytes and its longer V2 to V5 forms, OS/2 2.x), bit
// fields, colour table, uncompressed rows and run-length streams. A BMP file is a DIB
// behind a 14-byte file header; icons and metafiles embed DIBs without one. Each caller
// hands over the header and its bits where they lie, nothing is copied around them.
//
// Contract:
// - Nothing here throws for the bytes' sake: a DIB that cannot be decoded gives a fault,
//   and each container decides what a fault means (an error, or a bitmap left out).
// - The size rule, one for every container: before pixels are allocated, the information
//   header, its masks and the whole declared colour table must lie in the bytes given, and
//   the pixel data must earn the pixels (dibPixelsEarned) beyond the container's free
//   allowance (DibRules). Pixel data that ends early is decoded as far as it goes.
// - Every read is checked against the bytes given; sizes are compared in 64 bits.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "platform/pixel_layout.h"
#include "platform/raster.h"

namespace formats::bmp {

inline constexpr char kStreamReadError[] = "Stream read error";
inline constexpr char kNotValid[] = "Bitmap image is not valid";

// Why a DIB cannot be decoded. The BMP reader's messages: Truncated kStreamReadError,
// NotValid and Unearned kNotValid, NoMemory the system's text.
enum class DibFault : std::uint8_t {
    None,
    Truncated,  // a part the header declares (header, masks, colour table) is not in the bytes
    NotValid,   // a field outside what the format allows, or a run leaving the picture
    Unearned,   // more pixels than the pixel data earns under the container's rules
    NoMemory,   // the pixels cannot be had; the system's error number comes with it
};

// What a container allows a DIB beyond the common form: the allowance of the size rule.
struct DibRules {
    static constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t freePixels = kUnlimited;  // pixels a DIB may have without pixel data to earn them
    std::uint64_t maxPixels = kUnlimited;   // pixels no DIB may pass, earned or not
    bool planesMustBeOne = true;            // icons leave the planes field unread
};

// Where the bytes of a DIB lie: one run from the information header on (a BMP file past its
// file header, a packed DIB, an icon image), or a header and its bits given apart (enhanced
// metafile records), which are read as one run, the bits following the header.
class DibBytes {
public:
    // The pixel data starts bitsOffset bytes after the header's first byte (possibly past
    // the end: no pixel data); nothing means right after the colour table.
    static DibBytes run(std::span<const std::uint8_t> dib, std::optional<std::uint64_t> bitsOffset = std::nullopt) {
        return DibBytes(dib, {}, bitsOffset);
    }
    static DibBytes split(std::span<const std::uint8_t> header, std::span<const std::uint8_t> bits) {
        return DibBytes(header, bits, header.size());
    }

    std::uint64_t size() const { return std::uint64_t{head_.size()} + tail_.size(); }
    std::optional<std::uint64_t> bitsOffset() const { return bitsOffset_; }
    // Reads inside size(), which the caller has checked.
    std::uint8_t at(std::uint64_t i) const { return i < head_.size() ? head_[i] : tail_[i - head_.size()]; }
    std::uint32_t le16(std::uint64_t i) const { return at(i) | (std::uint32_t{at(i + 1)} << 8); }
    std::uint32_t le32(std::uint64_t i) const { return le16(i) | (le16(i + 2) << 16); }
    // The bytes from offset to the end, in one piece: offset is in the tail, or there is none.
    std::span<const std::uint8_t> from(std::uint64_t offset) const;

private:
    DibBytes(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail, std::optional<std::uint64_t> bitsOffset)
        : head_(head), tail_(tail), bitsOffset_(bitsOffset) {}

    std::span<const std::uint8_t> head_;
    std::span<const std::uint8_t> tail_;
    std::optional<std::uint64_t> bitsOffset_;
};

// The information header as read and checked against the bytes; offsets count from the
// header's first byte.
struct DibHeader {
    std::uint32_t headerSize = 0;  // 12 for the OS/2 core form
    int width = 0;
    int height = 0;  // rows, always positive
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = 0;  // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
    std::uint32_t colorsUsed = 0;   // as stored (0 in the core form)
    platform::ChannelMasks masks;   // of 16 and 32-bit pixels
    std::uint64_t tableOffset = 0;
    std::size_t tableEntries = 0;  // entries the raster keeps: at most 2^bitCount
    std::size_t entrySize = 0;     // 3 after a core header, else 4
    std::uint64_t tableEnd = 0;    // the first byte after masks and the declared table
    std::uint64_t bitsOffset = 0;  // where the pixel data starts (tableEnd unless given)
    std::uint64_t rowBytes = 0;    // an uncompressed row with its padding to 4 bytes

    bool core() const { return headerSize == 12; }
    bool runLength() const { return compression == 1 || compression == 2; }
    std::uint64_t pixels() const { return std::uint64_t(width) * std::uint64_t(height); }
};

// Reads the information header, masks and colour table and checks every field (Truncated,
// NotValid). The pixels are not looked at.
DibFault readDibHeader(const DibBytes& dib, const DibRules& rules, DibHeader& header);

// The size rule. Pixel data earns pixels: an uncompressed row whose bytes are all there
// earns its width, a byte of run-length data earns 64 (a run of two bytes may paint up to
// 255 pixels, so this bounds what a stream buys). The pixels must not pass rules.maxPixels,
// and past rules.freePixels they must be earned.
bool dibPixelsEarned(const DibHeader& header, std::uint64_t pixelDataBytes, const DibRules& rules);

// The decoded DIB, or why there is none.
struct DibDecoded {
    platform::Raster raster;  // the DIB's own size and pixel layout, rows top first
    DibFault fault = DibFault::None;
    int systemError = 0;  // with NoMemory
};

// Header, size rule, allocation and pixels in turn. The raster keeps the DIB's layout:
// 1, 4 and 8 bits (and run-length streams) indexed with the kept table, 16 and 32 bits
// masked, 24 bits as red, green, blue. Pixels the data does not reach stay 0.
DibDecoded decodeDib(const DibBytes& dib, const DibRules& rules = {});

// Decodes the pixel data into a raster the header's size and layout (header from
// readDibHeader, possibly with fewer rows); the raster is allocated here.
DibDecoded decodeDibPixels(const DibBytes& dib, const DibHeader& header);

// The raster, or the BMP reader's message for the fault as a platform::Error.
platform::Raster rasterOrThrow(DibDecoded decoded);

// Whether the rows are stored bottom row first: a core header always, else a positive
// height. False when the bytes do not hold the height.
bool dibStoresBottomUp(std::span<const std::uint8_t> header);

}  // namespace formats::bmp
