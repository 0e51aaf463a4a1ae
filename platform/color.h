#pragma once

#include <cstdint>

namespace platform {

// A colour value: red in the low byte, green in the next, blue in the third.
using Color = std::uint32_t;

constexpr Color rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}
constexpr std::uint32_t redOf(Color c) { return c & 0xFFu; }
constexpr std::uint32_t greenOf(Color c) { return (c >> 8) & 0xFFu; }
constexpr std::uint32_t blueOf(Color c) { return (c >> 16) & 0xFFu; }

constexpr Color kWhite = rgb(255, 255, 255);
constexpr Color kBlack = rgb(0, 0, 0);

// A rectangle in pixels; right and bottom are excluded.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
};

}  // namespace platform
