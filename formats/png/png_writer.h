#pragma once

#include <cstdint>
#include <vector>

#include "formats/entry/format_entry.h"
#include "platform/raster.h"

namespace formats::png {

// The zlib level PNG files are written at: the fastest. Rows are not filtered: for a
// mosaic, trying every filter at level 1 saves 2 % of the file in three times the time
// (zlib's default level 6 halves the file in four times the time).
inline constexpr int kFastLevel = 1;

// The bytes of an 8-bit RGB PNG file holding the raster's colours, whatever its
// layout, at the zlib level. Fails with "PNG image cannot be written (<libpng's
// words>)", for instance for an empty picture.
std::vector<std::uint8_t> encodePng(const platform::Raster& raster, int level = kFastLevel);

// The same file from rows made on request, top to bottom, handed to the sink in pieces
// of about a megabyte as libpng makes them; what the rows or the sink throw is passed on.
void encodePng(const RowSource& rows, const ByteSink& sink, int level = kFastLevel);

// The most the row-wise form holds at once: its rows, its pieces, libpng's and zlib's state.
std::uint64_t pngRowsMemory(int width, int height);

}  // namespace formats::png
