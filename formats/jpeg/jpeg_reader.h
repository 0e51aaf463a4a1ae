#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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

// The same decoding a few rows at a time, so that the rows can be used as they come. The
// rows are given as 24-bit RGB whatever the picture: a grayscale picture's indices as the
// colours of its gray levels, as drawing decodeJpeg's raster gives them.
class JpegRowDecoder {
public:
    // Reads the header and starts decoding; a failure there is errorCode(), with no rows.
    // Memory the decoder cannot have fails with "JPEG error #%d" (out of memory). The
    // bytes must outlive the decoder.
    explicit JpegRowDecoder(std::span<const std::uint8_t> bytes);
    ~JpegRowDecoder();
    JpegRowDecoder(const JpegRowDecoder&) = delete;
    JpegRowDecoder& operator=(const JpegRowDecoder&) = delete;

    // The picture's size once started (0 x 0 when starting failed).
    int width() const;
    int height() const;

    // Decodes up to `count` further rows into rows `stride` bytes apart from `out` and
    // returns how many it wrote; 0 at the end or after a failure. After the last row the
    // decoding is finished, which may still fail.
    int readRows(std::uint8_t* out, std::size_t stride, int count);
    int rowsDone() const { return rowsDone_; }
    // libjpeg's message code of the failure, or 0. A failure ends the decoding.
    int errorCode() const { return errorCode_; }
    // Every row decoded and the decompression finished without failure.
    bool finished() const { return errorCode_ == 0 && started_ && rowsDone_ == height(); }

private:
    struct State;
    std::unique_ptr<State> state_;
    bool started_ = false;
    int rowsDone_ = 0;
    int errorCode_ = 0;
};

}  // namespace formats::jpeg
