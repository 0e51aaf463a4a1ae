/*
 * Turns a raster into the bytes of a PNG file: a raster in another layout is first brought to
 * 24-bit RGB, then its rows go to the C encoder and the result is copied into a vector.
 */
#include "formats/png/png_writer.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "formats/png/png_decode.h"
#include "formats/png/png_encode.h"
#include "platform/error.h"

namespace formats::png {
namespace {

// The encoder's buffer comes from realloc, so it must go back through free, not delete.
struct FreeBytes {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

std::vector<std::uint8_t> encodeRgb24(const platform::Raster& raster, int level) {
    const quorvex_png_rgb_rows rows{raster.constBits(), raster.stride(), static_cast<unsigned>(raster.width()),
                                    static_cast<unsigned>(raster.height())};
    quorvex_png_bytes out{};
    char message[QUORVEX_PNG_MESSAGE_SIZE] = {};
    if (!quorvex_png_encode(&rows, level, &out, message))
        throw platform::Error(std::string("PNG image cannot be written (") + message + ")");
    // Takes ownership before the copy, so the buffer is freed even if the vector's allocation
    // throws.
    const std::unique_ptr<unsigned char, FreeBytes> owned(out.bytes);
    return std::vector<std::uint8_t>(out.bytes, out.bytes + out.size);
}

}  // namespace

std::vector<std::uint8_t> encodePng(const platform::Raster& raster, int level) {
    if (raster.format() == platform::PixelFormat::Rgb24) return encodeRgb24(raster, level);
    // The caller's raster is const, so the layout is changed on a copy.
    platform::Raster copy = raster;
    copy.setPixelFormat24();
    return encodeRgb24(copy, level);
}

}  // namespace formats::png
