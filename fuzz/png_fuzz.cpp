// Decodes bytes as a PNG file; a picture that reads is written again and must read back
// as the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formats/png/png_reader.h"
#include "formats/png/png_writer.h"
#include "platform/error.h"

namespace {

// A few bytes may declare 2^24 x 2^24 pixels; decoding a valid claim of that size is slow
// without finding anything a smaller picture would not.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::Raster picture;
    try {
        picture = formats::png::decodePng(std::span<const std::uint8_t>(data, size), kMaxPixels);
    } catch (const platform::Error&) {
        return 0;  // a refusal with its message is an answer
    }
    const platform::Raster again = formats::png::decodePng(formats::png::encodePng(picture));
    if (again.width() != picture.width() || again.height() != picture.height()) std::abort();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (again.pixel(x, y) != picture.pixel(x, y)) std::abort();
    return 0;
}
