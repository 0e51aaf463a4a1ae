#pragma once

#include <cstdint>
#include <vector>

#include "platform/raster.h"

namespace formats::jpeg {

// The complete baseline JFIF file for a picture at a JPEG quality (1 to 100), with
// libjpeg's defaults for RGB input (YCbCr, luminance sampled 2 x 2, the standard
// Huffman tables), the standard quantization tables scaled for the quality, and the
// floating-point DCT. A raster of another pixel layout is encoded as its 24-bit copy.
// Fails with "JPEG error #%d" (libjpeg's message code), for instance 41 for a side
// over 65500 pixels or 32 for an empty picture.
std::vector<std::uint8_t> encodeJpeg(const platform::Raster& rgb24, int quality);

}  // namespace formats::jpeg
