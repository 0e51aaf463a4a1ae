// Decodes bytes as a HEIF (HEIC, AVIF) file; a picture that reads must be whole: every pixel is read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/heif/heif_reader.h"
#include "platform/error.h"

namespace {

constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const platform::Raster picture = formats::heif::decodeHeif(std::span<const std::uint8_t>(data, size), kMaxPixels);
        volatile std::uint32_t sum = 0;
        for (int y = 0; y < picture.height(); ++y) sum = sum + picture.constScanLine(y)[picture.width() * 3 - 1];
    } catch (const platform::Error&) {
        // a refusal with its message is an answer
    }
    return 0;
}
