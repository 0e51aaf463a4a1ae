#pragma once

// The body of the fuzz targets of the batch tool's readers: the bytes decoded under a
// pixel limit; a picture that reads must be whole, so every row's last pixel is read.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/error.h"
#include "platform/raster.h"

namespace fuzz_reader {

// A few bytes may declare tens of thousands of pixels a side; decoding a valid claim of
// that size is slow without finding anything a smaller picture would not.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 22;

template <typename Decode>
int readBytes(Decode decode, const std::uint8_t* data, std::size_t size) {
    try {
        const platform::Raster picture = decode(std::span<const std::uint8_t>(data, size), kMaxPixels);
        volatile std::uint32_t sum = 0;
        for (int y = 0; y < picture.height(); ++y) sum = sum + picture.constScanLine(y)[picture.width() * 3 - 1];
    } catch (const platform::Error&) {
        // a refusal with its message is an answer
    }
    return 0;
}

}  // namespace fuzz_reader
