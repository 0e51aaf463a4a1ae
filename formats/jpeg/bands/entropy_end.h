#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/jpeg/bands/entropy_layout.h"

namespace formats::jpeg::bands {

// The offset of the EOI marker that closes the data whose last MCU ends at `end`: the rest of
// that byte must be 1-bits, then only 0xFF fill bytes may come before 0xFF 0xD9. nullopt
// for anything else.
std::optional<std::size_t> endMarkerAfter(std::span<const std::uint8_t> file, BitPosition end);

}  // namespace formats::jpeg::bands
