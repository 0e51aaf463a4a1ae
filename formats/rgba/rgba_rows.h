#pragma once

// What the readers of the batch tool's formats share: the 24-bit raster they decode
// into, counted with every other pixel buffer, and rows with alpha laid over white,
// the colour a transparent part of a picture shows in the conversion's work raster.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pixel_buffer.h"
#include "platform/raster.h"

namespace formats::rgba {

// A picture's size as its header declares it, read without decoding anything.
struct DeclaredSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The most pixels any reader decodes when the caller sets no limit of its own.
inline constexpr std::uint64_t kNoPixelLimit = UINT64_MAX;

// A 24-bit raster of the size, all black. A size over maxPixels fails with
// "<kind> image is too large (W x H pixels)", a side of 0 with "<kind> image is not
// valid (the picture has no pixels)"; memory the machine cannot give, with the
// system's text (the pixel buffers' rule).
platform::Raster newRgbRaster(const std::string& kind, std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels);

// A raster of four bytes a pixel (red, green, blue, alpha in memory order) for a
// library to decode into, counted like newRgbRaster's and with its failures.
platform::Raster newRgbaRaster(const std::string& kind, std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels);

// Memory a library takes for itself while it decodes, counted among the pixel buffers
// for as long as the result is held: an untouched mapping, so it costs no memory of
// its own. Fails with the system's text when the machine cannot give that much.
std::shared_ptr<platform::PixelBuffer> reserveLibraryMemory(std::uint64_t bytes);

// Red, green, blue, alpha bytes of `count` pixels laid over white into red, green,
// blue bytes: each channel c with alpha a becomes (c * a + 255 * (255 - a)) / 255,
// rounded to nearest. The two rows may be the same memory.
void overWhite(const std::uint8_t* rgba, std::size_t count, std::uint8_t* rgb);

// The same for colours already multiplied by their alpha: c + 255 - a, held to 255.
void premultipliedOverWhite(const std::uint8_t* rgba, std::size_t count, std::uint8_t* rgb);

// "<kind> image is not valid (<why>)": how every reader names a refused file, `why`
// being the library's own words where it has them.
std::string notValid(const std::string& kind, const std::string& why);

}  // namespace formats::rgba
