#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/mcu_walker.h"

namespace formats::jpeg::bands {

// The layout found by cutting the data into `chunks` pieces of about equal size, each walked
// from its first byte on, on up to `threads` threads (the calling one among them), and
// stitching the walks together where they meet. Equal to walkSequentially's result.
std::optional<EntropyLayout> walkInChunks(std::span<const std::uint8_t> file, const ScanPlan& plan, int chunks, int threads);

// The same for a header, with exactly `chunks` chunks however small the data is.
std::optional<EntropyLayout> scanEntropyInChunks(std::span<const std::uint8_t> file, const ScanHeader& header, int chunks,
                                                 int threads);

}  // namespace formats::jpeg::bands
