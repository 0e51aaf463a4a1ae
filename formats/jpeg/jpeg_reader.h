#pragma once

#include <cstdint>
#include <span>

#include "platform/raster.h"

namespace formats::jpeg {

struct JpegSize {
    int width = 0;
    int height = 0;
};

// The size the header declares (an image required); fails with "JPEG error #%d".
// libjpeg refuses sides over 65500, so both fit an int.
JpegSize readJpegSize(std::span<const std::uint8_t> bytes);

// What a decoding gave: colour pictures as 24-bit RGB, grayscale ones as indices into
// the 236 gray levels of libjpeg's one-pass quantizer, dithered (Floyd-Steinberg).
struct DecodedJpeg {
    // Empty when the decoding failed before any pixel memory was set up; after a failure
    // later on, the rows decoded before it, the rest black.
    platform::Raster raster;
    int errorCode = 0;  // libjpeg's message code of the failure, or 0
};

// Decodes the whole file. libjpeg's failures are an answer (errorCode); memory the
// decoder or the pixels cannot have fails with "JPEG error #%d" (out of memory) or the
// pixel buffers' message.
DecodedJpeg decodeJpeg(std::span<const std::uint8_t> bytes);

}  // namespace formats::jpeg
