#include "formats/jpeg/jpeg_encoder.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/jpeg/jpeg_encode.h"
#include "platform/error.h"

namespace formats::jpeg {
namespace {

struct FreeBytes {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

[[noreturn]] void throwJpegError(int code) { throw platform::Error("JPEG error #" + std::to_string(code)); }

std::vector<std::uint8_t> encodeRgb24(const platform::Raster& raster, int quality) {
    const quorvex_jpeg_rgb_rows rows{raster.constBits(), raster.stride(), static_cast<unsigned>(raster.width()),
                                     static_cast<unsigned>(raster.height())};
    quorvex_jpeg_bytes out{};
    int errorCode = 0;
    // The C driver returns only after libjpeg's jump has landed and the compressor is
    // destroyed, so the failure is raised here with nothing of libjpeg left behind.
    if (!quorvex_jpeg_encode(&rows, quality, nullptr, &out, &errorCode))
        throwJpegError(errorCode);
    const std::unique_ptr<unsigned char, FreeBytes> owned(out.bytes);
    try {
        return std::vector<std::uint8_t>(out.bytes, out.bytes + out.size);
    } catch (const std::bad_alloc&) {
        // Handing the file over is the encoder's last allocation; it fails as the others do.
        throwJpegError(JERR_OUT_OF_MEMORY);
    }
}

}  // namespace

std::vector<std::uint8_t> encodeJpeg(const platform::Raster& rgb24, int quality) {
    if (rgb24.format() == platform::PixelFormat::Rgb24) return encodeRgb24(rgb24, quality);
    platform::Raster copy = rgb24;
    copy.setPixelFormat24();
    return encodeRgb24(copy, quality);
}

}  // namespace formats::jpeg
