#pragma once

// The header of a Netpbm file read into what the raster decoder needs, every number
// checked; nothing of the raster is read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/netpbm/netpbm_format.h"

namespace formats::netpbm {

struct Header {
    Magic magic = Magic::RawPpm;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    unsigned maxval = 1;  // 1 for PBM
    // Samples a pixel: 1 grey, 2 grey and alpha, 3 red, green, blue, 4 those and alpha.
    unsigned depth = 1;
    std::size_t rasterOffset = 0;  // where the first sample starts
};

inline bool isPlain(Magic magic) { return magic == Magic::PlainPbm || magic == Magic::PlainPgm || magic == Magic::PlainPpm; }
inline bool isBitmap(Magic magic) { return magic == Magic::PlainPbm || magic == Magic::RawPbm; }

// The magic number, when the bytes begin with one and the white space or comment that
// must follow it (or end after the magic number).
std::optional<Magic> magicOf(std::span<const std::uint8_t> bytes);

// The header, or why it cannot be read (the words of a "not valid" message).
struct HeaderReading {
    std::optional<Header> header;
    std::string why;
};
HeaderReading readHeader(std::span<const std::uint8_t> bytes);

// The name of the picture's kind in messages, from its magic number: "PBM", "PGM", "PPM",
// "PAM", or "Netpbm" for bytes that have none.
std::string kindName(std::span<const std::uint8_t> bytes);

}  // namespace formats::netpbm
