#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace formats::jpeg {

// Takes a JPEG file's bytes in order, a piece at a time. Whatever it throws ends the
// encoding and reaches the encoder's caller unchanged.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

}  // namespace formats::jpeg
