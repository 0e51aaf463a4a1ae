#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/mcu_walker.h"

namespace formats::jpeg::bands {

// The layout of data without restart markers found by walking every MCU in order on the
// calling thread.
std::optional<EntropyLayout> walkSequentially(std::span<const std::uint8_t> file, const ScanPlan& plan);

}  // namespace formats::jpeg::bands
