#pragma once

#include <cstdint>
#include <vector>

#include "formats/jpeg/jpeg_row_filler.h"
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

// The same file for a picture of width x height that is never held whole: `fill` makes
// its rows stripe by stripe, a part of a stripe at a time just before it is encoded, from
// the encoder's worker threads and several at once (see RowFiller), into a buffer of the
// worker that encodes them. Each part is whole bands of `bandRows` rows (1 to 16, the
// caller's cell height) and whole MCU rows: firstRow is a multiple of bandRows, and so is
// rowCount unless it reaches the last row.
// The bytes are those encodeJpeg gives for a raster of the same pixels. The memory held
// is that of the stripes under way and waiting to be written; only a small picture, or
// one whose encode could start no worker, is filled whole (in one call) and encoded in
// one pass. Fails as encodeJpeg does, the errors of the sides before `fill` is called,
// or with what `fill` throws (after the bytes of the stripes above it).
void encodeJpegRows(int width, int height, int bandRows, int quality, const RowFiller& fill, const ByteSink& sink);

}  // namespace formats::jpeg
