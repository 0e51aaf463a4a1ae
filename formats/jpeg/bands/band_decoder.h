#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/jpeg/bands/entropy_layout.h"

namespace formats::jpeg::bands {

// Whether a band needs the MCU rows beside it to decode to the whole decode's pixels:
// fancy upsampling of a subsampled component looks at its rows above and below.
bool needsNeighbourRows(const ScanHeader& header);

// Decodes MCU rows [first, last) of a colour file through libjpeg with the program's
// decode settings, from a stream of the band alone (band_stream.h) that starts one MCU
// row earlier and ends one later where needsNeighbourRows says so; only the band's own
// pixel rows, [first, last) times the MCU height cut at the picture's bottom, are written:
// the first of them at `out`, the next `stride` bytes on, as red, green, blue bytes.
// False, with those rows in any state, when the band cannot be made or its decoding fails
// or warns (damaged data, which a clean layout does not have).
bool decodeBand(std::span<const std::uint8_t> file, const ScanHeader& header, const EntropyLayout& layout, int first, int last,
                std::uint8_t* out, std::size_t stride);

}  // namespace formats::jpeg::bands
