#include "picture_io/t_jpeg_image.h"

#include <utility>

#include "formats/jpeg/jpeg_failure.h"
#include "formats/jpeg/jpeg_reader.h"
#include "platform/scaled_draw.h"

namespace picture_io {

TJPEGImage::TJPEGImage(std::vector<std::uint8_t> fileBytes) : fileBytes_(std::move(fileBytes)) {
    if (fileBytes_.empty()) return;
    const formats::jpeg::JpegSize size = formats::jpeg::readJpegSize(fileBytes_);
    width_ = size.width;
    height_ = size.height;
}

int TJPEGImage::decode() {
    formats::jpeg::DecodedJpeg decoded = formats::jpeg::decodeJpeg(fileBytes_);
    raster_ = std::move(decoded.raster);
    return decoded.errorCode;
}

void TJPEGImage::draw(platform::Raster& target, platform::Rect dest) {
    if (!decoded_) {
        const int code = decode();
        decoded_ = true;
        if (code != 0) formats::jpeg::throwJpegError(code);
    }
    platform::drawScaled(target, dest, raster_);
}

}  // namespace picture_io
