#pragma once

#include "platform/color.h"
#include "tiles/tile.h"

namespace tiles {

// A glyph pixel is near-white: its red + green + blue exceeds this (strictly).
constexpr int kNearWhiteSum = 700;

constexpr bool isNearWhite(platform::Color color) {
    return static_cast<int>(platform::redOf(color) + platform::greenOf(color) + platform::blueOf(color)) > kNearWhiteSum;
}

// The green of brightness level 0 to 255: red 0, green level, blue 0.
constexpr platform::Color tintColor(int level) { return platform::rgb(0, static_cast<std::uint32_t>(level), 0); }

// Tints the glyph of one tile for a brightness level: every near-white pixel of the
// top-left 17 x 17 square becomes the level's green (the nearest colour the tile's
// layout holds). Positions are visited column by column, each read once; those
// outside the picture are skipped, so the tile keeps its size.
void TintTile(Tile& tile, int level);

}  // namespace tiles
