#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace test_support {

// A PNG file decoded by libpng, as an independent reference for the program's readers:
// 8 bits a channel, palette and grey expanded, four bytes a pixel (red, green, blue,
// alpha; alpha 255 where the file has none). No gamma or colour conversion.
struct PngImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* pixel(int x, int y) const {
        return rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    }
};

// Throws std::runtime_error when the file cannot be read as PNG.
PngImage readPng(const std::filesystem::path& path);

}  // namespace test_support
