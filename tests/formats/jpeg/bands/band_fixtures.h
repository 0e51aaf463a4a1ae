#pragma once

// The files the band tests decode, and what the usual decoder gives of them.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_reader.h"
#include "tests/formats/jpeg/bands/generated_jpeg.h"

namespace bands_test {

// Colour files of every sampling, odd sizes, one MCU row, both ends of the quality scale
// and optimized tables: all of them clean, so all of them decode in bands.
inline std::vector<Recipe> colourRecipes() {
    std::vector<Recipe> recipes;
    const auto add = [&](std::string name, int width, int height, int h, int v, int quality = 90, bool optimize = false) {
        Recipe r;
        r.name = std::move(name);
        r.width = width;
        r.height = height;
        r.lumaHorizontal = h;
        r.lumaVertical = v;
        r.quality = quality;
        r.optimize = optimize;
        recipes.push_back(r);
    };
    add("4:4:4", 96, 80, 1, 1);
    add("4:4:4 odd size, last MCU row of one pixel", 101, 81, 1, 1);
    add("4:2:0", 96, 96, 2, 2);
    add("4:2:0 odd size, last MCU row partial", 203, 157, 2, 2);
    add("4:2:2", 90, 70, 2, 1);
    add("4:4:0", 70, 90, 1, 2);
    add("4:4:4 one MCU row", 64, 7, 1, 1);
    add("4:2:0 one MCU row", 50, 16, 2, 2);
    add("4:4:4 quality 100", 80, 64, 1, 1, 100);
    add("4:2:0 quality 100 optimized", 99, 77, 2, 2, 100, true);
    add("4:2:0 quality 10", 120, 72, 2, 2, 10);
    add("4:4:4 optimized", 77, 66, 1, 1, 85, true);
    add("4:2:0 one MCU wide", 9, 100, 2, 2);
    // Restart markers: a band begins where an interval does.
    add("4:2:0 a restart marker every MCU row", 101, 99, 2, 2);
    recipes.back().restartRows = 1;
    add("4:4:4 a restart marker every two MCU rows", 64, 90, 1, 1);
    recipes.back().restartRows = 2;
    add("4:2:2 a restart marker every 3 MCUs, 5 a row", 80, 70, 2, 1, 80, true);
    recipes.back().restartMcus = 3;
    add("4:4:4 a restart marker every 7 MCUs, 8 a row (every 7th row begins an interval)", 64, 130, 1, 1);
    recipes.back().restartMcus = 7;
    return recipes;
}

// A 4:4:4 picture at quality 100 with optimized tables whose luminance blocks are flat and
// alternate between two levels, five blocks a row: every DC difference is of one category
// (7), so the luminance DC table has no category 0. A row's dummy row must then spread its
// predictor over five blocks in cancelling pairs, which works for rows that start after
// the brighter level (the predictor takes one block, four remain) and not for the others
// (overshooting takes two, three remain): the file's rows cannot all be made bands.
inline Recipe dcTableWithoutZero() {
    Recipe r;
    r.name = "DC table without category 0";
    r.width = 40;
    r.height = 48;
    r.quality = 100;
    r.optimize = true;
    r.pixel = [](int x, int y) {
        const int block = y / 8 * 5 + x / 8;
        const std::uint8_t v = block % 2 == 0 ? 140 : 126;  // DC 96 and -16 at quality 100
        return Rgb{v, v, v};
    };
    return r;
}

// What JpegRowDecoder gives, row by row, and how it ends.
struct Decoded {
    int width = 0;
    int height = 0;
    int errorCode = 0;
    int rowsDone = 0;
    std::vector<std::uint8_t> rgb;  // rowsDone rows of width x 3 bytes
};

inline Decoded usualDecode(const std::vector<std::uint8_t>& file) {
    formats::jpeg::JpegRowDecoder decoder(file);
    Decoded decoded;
    decoded.width = decoder.width();
    decoded.height = decoder.height();
    decoded.rgb.resize(static_cast<std::size_t>(decoded.width) * 3 * static_cast<std::size_t>(decoded.height));
    const std::size_t stride = static_cast<std::size_t>(decoded.width) * 3;
    while (decoder.readRows(decoded.rgb.data() + static_cast<std::size_t>(decoder.rowsDone()) * stride, stride, 32) > 0) {}
    decoded.errorCode = decoder.errorCode();
    decoded.rowsDone = decoder.rowsDone();
    decoded.rgb.resize(static_cast<std::size_t>(decoded.rowsDone) * stride);
    return decoded;
}

// The first row where two pictures of the same width differ, or -1.
inline int firstDifferentRow(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    if (rowBytes == 0) return a.size() == b.size() ? -1 : 0;
    const std::size_t rows = std::min(a.size(), b.size()) / rowBytes;
    for (std::size_t y = 0; y < rows; ++y)
        if (!std::equal(a.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                        a.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes),
                        b.begin() + static_cast<std::ptrdiff_t>(y * rowBytes)))
            return static_cast<int>(y);
    return a.size() == b.size() ? -1 : static_cast<int>(rows);
}

}  // namespace bands_test
