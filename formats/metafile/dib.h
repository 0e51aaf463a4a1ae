#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/raster.h"

namespace formats::metafile {

// Device-independent bitmaps as metafiles embed them, decoded by the one DIB decoder
// (formats/bmp/dib_decoder.h), so every check of the BMP reader applies.

// A packed bitmap: the info header and colour table first, the pixel bits behind them.
// Fails with the BMP reader's messages.
platform::Raster decodeDib(std::span<const std::uint8_t> packedDib);

// The same, with the header and colour table and the bits given apart (as enhanced
// metafile records store them; read as if the bits followed the header). Nothing when the
// bitmap is refused for any fault, or has more pixels than its bytes earn: past 4
// megapixels they must be earned, past 100 megapixels none is drawn.
std::optional<platform::Raster> tryDecodeDib(std::span<const std::uint8_t> header, std::span<const std::uint8_t> bits);

// Bytes of the info header and colour table of a packed bitmap, so that its bits can be
// found; nothing when the header is not a bitmap header or does not fit.
std::optional<std::size_t> packedDibHeaderBytes(std::span<const std::uint8_t> packedDib);

// Whether the bitmap's rows are stored bottom row first (a positive height).
bool dibIsBottomUp(std::span<const std::uint8_t> header);

}  // namespace formats::metafile
