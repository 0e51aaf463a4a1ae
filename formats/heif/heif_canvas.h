#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace formats::heif {

// The size a derived primary picture (a grid of tiles, or an overlay of pictures) says it
// composes, read from the file's own boxes: libheif allocates that canvas without holding
// it to the size the file declares for the picture, so the reader compares the two first.
struct CanvasSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// Nothing when the primary item is coded directly, or when the boxes cannot be followed
// (libheif then refuses the file, or decodes the coded picture it finds).
std::optional<CanvasSize> derivedCanvasSize(std::span<const std::uint8_t> file);

}  // namespace formats::heif
