#pragma once

#include <cstdint>
#include <vector>

#include "formats/entry/format_entry.h"
#include "platform/raster.h"

namespace formats::bmp {

// The bytes of an uncompressed BMP file (40-byte header, bottom-up rows) holding the
// raster's colours at 24 bits per pixel, whatever its own layout. A picture whose file
// would pass the format's 4 GiB limit fails with "The picture is too large for a BMP file".
std::vector<std::uint8_t> encodeBmp24(const platform::Raster& raster);

// The same file from rows made on request, bottom rows first as the file holds them,
// handed to the sink a few megabytes at a time. The size limit fails before any row.
void encodeBmp24(const RowSource& rows, const ByteSink& sink);

// The most the row-wise form holds at once: the rows asked for and the piece made of them.
std::uint64_t bmpRowsMemory(int width, int height);

}  // namespace formats::bmp
