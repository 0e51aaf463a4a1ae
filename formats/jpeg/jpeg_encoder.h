#pragma once

#include <cstdint>
#include <vector>

#include "formats/jpeg/jpeg_sink.h"
#include "platform/raster.h"

namespace formats::jpeg {

// The baseline JFIF file for a picture at a JPEG quality (1 to 100), with libjpeg's
// defaults for RGB input (YCbCr, luminance sampled 2 x 2, the standard Huffman tables),
// the standard quantization tables scaled for the quality, and the floating-point DCT.
// A raster of another pixel layout is encoded as its 24-bit copy.
//
// A large picture is encoded in stripes on every core the process may use, and the
// file is byte for byte the one a single libjpeg pass over the whole picture makes; the
// threads live only inside the call. The bytes reach the sink in order, in pieces, as
// they are made, so the whole file is never held in memory.
//
// Fails with "JPEG error #%d" (libjpeg's message code; its out-of-memory code, and memory
// for the file running out, as "Out of system resources"), for instance 41 for a side over
// 65500 pixels or 32 for an empty picture, which come before any byte reaches the sink;
// a failure the sink throws is passed on unchanged.
void encodeJpeg(const platform::Raster& picture, int quality, const ByteSink& sink);

// The same file as bytes in memory.
std::vector<std::uint8_t> encodeJpeg(const platform::Raster& picture, int quality);

}  // namespace formats::jpeg
