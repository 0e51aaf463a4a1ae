#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/raster.h"

namespace formats::metafile {

// A device-independent bitmap as metafiles embed it: a BMP file without its 14-byte file
// header, the info header and colour table first, the pixel bits behind them. Decoded by
// the BMP reader behind a synthetic file header, so every check of that reader applies.
// Fails with the BMP reader's messages.
platform::Raster decodeDib(std::span<const std::uint8_t> packedDib);

// The same, with the header and colour table and the bits given apart (as enhanced
// metafile records store them). Nothing when the bitmap is refused or would decode to
// more pixels than its bytes earn (compressed bitmaps may not blow up past a bound).
std::optional<platform::Raster> tryDecodeDib(std::span<const std::uint8_t> header, std::span<const std::uint8_t> bits);

// Bytes of the info header and colour table of a packed bitmap, so that its bits can be
// found; nothing when the header is not a bitmap header or does not fit.
std::optional<std::size_t> packedDibHeaderBytes(std::span<const std::uint8_t> packedDib);

// Whether the bitmap's rows are stored bottom row first (a positive height).
bool dibIsBottomUp(std::span<const std::uint8_t> header);

}  // namespace formats::metafile
