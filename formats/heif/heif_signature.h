#pragma once

#include <cstdint>
#include <span>

namespace formats::heif {

// Whether the bytes begin with an ISO file-type box ("ftyp") of a HEIF or AVIF brand:
// told from the bytes alone, so telling a file's format never loads libheif.
bool looksLikeHeif(std::span<const std::uint8_t> bytes);

}  // namespace formats::heif
