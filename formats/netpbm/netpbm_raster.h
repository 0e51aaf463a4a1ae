#pragma once

// The raster of a Netpbm file decoded into a 24-bit picture.

#include <cstdint>
#include <span>
#include <string>

#include "formats/netpbm/netpbm_header.h"
#include "platform/raster.h"

namespace formats::netpbm {

// Decodes the samples that follow the header into `raster`, all black and of the
// header's size, each scaled from 0..maxval to 0..255 rounded to nearest, alpha laid
// over white. A raster cut short is read as far as it goes: the pixels whose samples are
// all there are set, the rest stay black. A sample over the maximum value, or a plain
// sample that is not a number, fails with "<kind> image is not valid (<why>)".
void decodeRaster(const Header& header, std::span<const std::uint8_t> bytes, const std::string& kind, platform::Raster& raster);

}  // namespace formats::netpbm
