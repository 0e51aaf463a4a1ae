// Feeds arbitrary bytes to the BMP reader and reads back the pixels of what it gives; then
// the bytes past the file header to the DIB decoder as a metafile gives a bitmap, header
// and bits apart, split where the file's pixel offset says. A refusal is an expected
// outcome; anything else the sanitizers or a hang report.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "formats/bmp/dib_decoder.h"
#include "platform/byte_order.h"
#include "platform/error.h"

namespace {

// Reads every pixel of small pictures; of large ones (a few header bytes can declare
// gigabytes, mapped lazily) the first, middle and last rows and the last column.
void readPixels(const platform::Raster& raster) {
    if (raster.empty()) return;
    const int width = raster.width();
    const int height = raster.height();
    const bool small = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= (1u << 20);
    std::vector<std::uint8_t> rgb(width <= (1 << 16) ? static_cast<std::size_t>(width) * 3 : 0);
    volatile std::uint32_t sink = 0;
    const auto row = [&](int y) {
        if (!rgb.empty()) {
            // The sanitizers watch every access of the row read; the sum only keeps it.
            raster.readRowRgb(y, 0, width, rgb.data());
            sink = sink + rgb.front() + rgb.back();
        }
        sink = sink + raster.pixel(0, y) + raster.pixel(width - 1, y);
    };
    if (small) {
        for (int y = 0; y < height; ++y) row(y);
    } else {
        row(0);
        row(height / 2);
        row(height - 1);
        for (int y = 0; y < height && y < 4096; ++y) sink = sink + raster.pixel(width - 1, y);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const platform::Raster raster = formats::bmp::decodeBmp(std::span<const std::uint8_t>(data, size));
        readPixels(raster);
    } catch (const platform::Error&) {
        // A refused file: the message is the result.
    }
    constexpr std::size_t kFileHeader = 14;
    if (size < kFileHeader) return 0;
    const std::span<const std::uint8_t> dib(data + kFileHeader, size - kFileHeader);
    const std::uint32_t offset = platform::loadLe32(data + 10);
    const std::size_t split = offset < kFileHeader ? 0 : std::min<std::size_t>(offset - kFileHeader, dib.size());
    formats::bmp::DibRules rules;
    rules.freePixels = 4u << 20;
    rules.maxPixels = 100u << 20;
    const formats::bmp::DibDecoded decoded =
        formats::bmp::decodeDib(formats::bmp::DibBytes::split(dib.first(split), dib.subspan(split)), rules);
    if (decoded.fault == formats::bmp::DibFault::None) readPixels(decoded.raster);
    return 0;
}
