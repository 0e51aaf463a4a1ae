#pragma once

#include <cstdint>
#include <vector>

#include "formats/entry/format_entry.h"
#include "platform/raster.h"

namespace formats::netpbm {

// Binary P6: "P6\n<width> <height>\n255\n" and red, green, blue bytes, rows top to bottom.
std::vector<std::uint8_t> encodePpm(const platform::Raster& picture);

// The same file from rows made on request, top to bottom, handed to the sink a few
// megabytes at a time.
void encodePpm(const RowSource& rows, const ByteSink& sink);

// The most the row-wise form holds at once: one piece of rows.
std::uint64_t ppmRowsMemory(int width, int height);

}  // namespace formats::netpbm
