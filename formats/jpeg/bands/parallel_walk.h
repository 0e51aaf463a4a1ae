#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/mcu_walker.h"

namespace formats::jpeg::bands {

// The layout found by cutting the data into `chunks` pieces of about equal size, each walked
// on a thread of its own (the first on the calling one) from its first byte on, and stitching
// the walks together where they meet. Equal to walkSequentially's result.
std::optional<EntropyLayout> walkInChunks(std::span<const std::uint8_t> file, const ScanPlan& plan, int chunks);

// The same for a header, with exactly `chunks` chunks however small the data is.
std::optional<EntropyLayout> scanEntropyInChunks(std::span<const std::uint8_t> file, const ScanHeader& header, int chunks);

}  // namespace formats::jpeg::bands
