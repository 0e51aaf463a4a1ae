#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/mcu_walker.h"

namespace formats::jpeg::bands {

// The layout of data without restart markers found by cutting it into `chunks` pieces of
// about equal size, each walked from its first byte on, on up to `threads` threads (the
// calling one among them), and stitching the walks together where they meet. Equal to
// walkSequentially's result.
std::optional<EntropyLayout> walkInChunks(std::span<const std::uint8_t> file, const ScanPlan& plan, int chunks, int threads);

// The layout for a header, restart markers or not, with exactly `chunks` chunks (or groups
// of restart intervals) however small the data is.
std::optional<EntropyLayout> scanEntropyInChunks(std::span<const std::uint8_t> file, const ScanHeader& header, int chunks,
                                                 int threads);

}  // namespace formats::jpeg::bands
