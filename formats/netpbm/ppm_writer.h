#pragma once

#include <cstdint>
#include <vector>

#include "platform/raster.h"

namespace formats::netpbm {

// Binary P6: "P6\n<width> <height>\n255\n" and red, green, blue bytes, rows top to bottom.
std::vector<std::uint8_t> encodePpm(const platform::Raster& picture);

}  // namespace formats::netpbm
