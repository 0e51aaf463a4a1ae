/*
 * Holds a JPEG file as bytes and decodes it late. The constructor reads only the size from the
 * header; the first draw decodes the pixels into a raster that later draws reuse. An error met
 * while decoding is handed back as a code, so that the rows already read are kept before the error
 * is raised.
 */
#include "picture_io/t_jpeg_image.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/jpeg/jpeg_decode.h"
#include "formats/jpeg/jpeg_failure.h"
#include "platform/error.h"
#include "platform/scaled_draw.h"

namespace picture_io {
namespace {

using formats::jpeg::throwJpegError;

struct EndDecoder {
    void operator()(quorvex_jpeg_decoder* decoder) const { quorvex_jpeg_decoder_end(decoder); }
};

// Gray output becomes an 8-bit indexed layout whose colour table repeats each gray level in red,
// green and blue; anything else is plain 24-bit.
platform::PixelLayout layoutOf(const quorvex_jpeg_output& output) {
    if (!output.grayIndexed) return platform::PixelLayout::rgb24();
    std::vector<platform::Color> grays;
    grays.reserve(static_cast<std::size_t>(output.grayLevelCount));
    for (int i = 0; i < output.grayLevelCount; ++i) {
        const unsigned char v = output.grayLevels[i];
        grays.push_back(platform::rgb(v, v, v));
    }
    return platform::PixelLayout::indexed(8, std::move(grays));
}

}  // namespace

TJPEGImage::TJPEGImage(std::vector<std::uint8_t> fileBytes) : fileBytes_(std::move(fileBytes)) {
    // Empty input is accepted without reading a header, and the size members are left as they
    // were.
    if (fileBytes_.empty()) return;
    unsigned width = 0;
    unsigned height = 0;
    int code = 0;
    // The C reader returns after libjpeg's jump has landed and its object is destroyed.
    if (!quorvex_jpeg_read_size(fileBytes_.data(), fileBytes_.size(), &width, &height, &code)) throwJpegError(code);
    // libjpeg refuses sides over JPEG_MAX_DIMENSION (65500), so both fit an int.
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
}

// Returns 0 or the libjpeg error code. Failing to get the decoder or the raster's memory throws
// instead, and raster_ is then untouched.
int TJPEGImage::decode() {
    quorvex_jpeg_output output{};
    int started = 0;
    int code = 0;
    const std::unique_ptr<quorvex_jpeg_decoder, EndDecoder> decoder(
        quorvex_jpeg_decoder_start(fileBytes_.data(), fileBytes_.size(), &output, &started, &code));
    if (!decoder) throwJpegError(JERR_OUT_OF_MEMORY);
    // Nothing was decoded yet, so raster_ keeps what it held.
    if (!started) return code;

    platform::Raster raster;
    const int error = raster.tryReset(static_cast<int>(output.width), static_cast<int>(output.height), layoutOf(output));
    if (error != 0) platform::throwRasterAllocationFailure(error);

    unsigned rowsDone = 0;
    if (!quorvex_jpeg_decoder_read_rows(decoder.get(), raster.bits(), raster.stride(), &rowsDone, &code)) {
        // Rows past the last whole one may hold part of the failed call's output.
        const std::size_t kept = static_cast<std::size_t>(rowsDone) * raster.stride();
        // With 40 of 100 rows done at a stride of 300, bytes 12000 to 29999 are cleared.
        const std::size_t all = static_cast<std::size_t>(raster.height()) * raster.stride();
        std::memset(raster.bits() + kept, 0, all - kept);
    }
    raster_ = std::move(raster);
    return code;
}

void TJPEGImage::draw(platform::Raster& target, platform::Rect dest) {
    if (!decoded_) {
        const int code = decode();
        // Set before the code is raised, so a decoding error is thrown by this draw only and later
        // ones show the rows that were kept. An exception out of decode() skips this line, and the
        // next draw decodes again.
        decoded_ = true;
        if (code != 0) throwJpegError(code);
    }
    platform::drawScaled(target, dest, raster_);
}

}  // namespace picture_io
