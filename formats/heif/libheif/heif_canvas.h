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

// A grid's tiles: how many across and down, and the size (ispe) of the first, which
// every tile has. The last column and row may overhang the canvas, and a grid of one
// tile may hold a canvas smaller than its tile; libheif decodes each tile whole. Nothing
// when the primary item is no grid or the boxes cannot be followed.
struct GridTiles {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    CanvasSize tile;
};

std::optional<GridTiles> gridTiles(std::span<const std::uint8_t> file);

}  // namespace formats::heif
