#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/jpeg/bands/entropy_layout.h"

namespace formats::jpeg::bands {

// A marker in the file: the offset of its 0xFF (the last one, after fill bytes) and its code.
struct MarkerAt {
    std::size_t offset = 0;
    std::uint8_t code = 0;
};

// The marker that must follow data whose last MCU ends at `end`: the rest of that byte must be
// 1-bits, then only 0xFF fill bytes may come before the marker. nullopt for anything else.
std::optional<MarkerAt> markerAfter(std::span<const std::uint8_t> file, BitPosition end);

// The offset of the EOI marker that closes data ending at `end` in that way, or nullopt.
std::optional<std::size_t> endMarkerAfter(std::span<const std::uint8_t> file, BitPosition end);

}  // namespace formats::jpeg::bands
