#pragma once

// Shared pieces of the mosaic tests: a progress recorder, tile tables built in memory,
// sources that paint part of themselves or fail; the reference conversion is in
// reference_conversion.h.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mosaic/conversion.h"
#include "tests/mosaic/reference_conversion.h"
#include "mosaic/copy_graphic_to_bitmap.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/progress_sink.h"
#include "platform/error.h"
#include "platform/graphic.h"
#include "platform/random.h"
#include "platform/raster.h"
#include "tiles/tile.h"
#include "tiles/tile_table.h"

namespace mosaic_test {

using platform::Color;
using platform::Raster;

class RecordingProgress : public mosaic::ProgressSink {
public:
    void setPosition(int position) noexcept override { positions.push_back(position); }
    std::vector<int> positions;
};

inline Raster rgbRaster(int width, int height, Color fill) {
    Raster raster(platform::PixelLayout::rgb24());
    if (raster.tryReset(width, height, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) raster.setPixel(x, y, fill);
    return raster;
}

// A source of noise whose mean drifts across the picture, so levels cover the range.
inline Raster noiseRaster(int width, int height, unsigned seed) {
    Raster raster = rgbRaster(width, height, 0);
    std::mt19937 generator(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned limit = 1 + static_cast<unsigned>((x * 7 + y * 3) % 256);
            raster.setPixel(x, y, platform::rgb(generator() % limit, generator() % limit, 255 - generator() % limit));
        }
    return raster;
}

// Labelled tiles: the pixel (x, y) of the tile of set s and level L is
// (15x + s, 15y, L), so a result pixel tells which tile pixel it shows.
inline Color labelColor(int x, int y, int tileSet, int level) {
    return platform::rgb(static_cast<std::uint32_t>(15 * x + tileSet), static_cast<std::uint32_t>(15 * y),
                         static_cast<std::uint32_t>(level));
}

inline std::unique_ptr<tiles::TileTable> labelledTable(int side = tiles::kTintSquare) {
    auto table = std::make_unique<tiles::TileTable>();
    auto sheet = std::make_shared<const Raster>(rgbRaster(side, side, platform::kBlack));
    for (int s = 0; s < tiles::kTileSets; ++s)
        for (int level = 0; level < tiles::kLevels; ++level) {
            auto tile = std::make_unique<tiles::Tile>(sheet);
            for (int x = 0; x < side; ++x)
                for (int y = 0; y < side; ++y) tile->setPixel(x, y, labelColor(x, y, s, level));
            table->set(tiles::TileTable::index(s, level), std::move(tile));
        }
    return table;
}

// A table with a different sheet in every set (24-bit, 8-bit indexed, 32-bit larger
// than the tinted square, 1-bit), glyph pixels that depend on the level, and here
// and there an absent entry or a tile without picture (unless withGaps is false).
inline std::unique_ptr<tiles::TileTable> mixedTable(bool withGaps = true) {
    auto table = std::make_unique<tiles::TileTable>();
    std::vector<Color> palette;
    for (int i = 0; i < 256; ++i)
        palette.push_back(platform::rgb(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(255 - i),
                                        static_cast<std::uint32_t>((i * 37) & 255)));
    struct SheetKind {
        int width;
        int height;
        platform::PixelLayout layout;
    };
    const SheetKind kinds[tiles::kTileSets] = {
        {17, 17, platform::PixelLayout::rgb24()},
        {5, 3, platform::PixelLayout::indexed(8, palette)},
        {40, 23, platform::PixelLayout::masked32()},
        {20, 9, platform::PixelLayout::indexed(1, {platform::kBlack, platform::kWhite})},
    };
    for (int s = 0; s < tiles::kTileSets; ++s) {
        Raster sheetRaster(kinds[s].layout);
        if (sheetRaster.tryReset(kinds[s].width, kinds[s].height, kinds[s].layout) != 0) throw std::runtime_error("allocation");
        for (int y = 0; y < kinds[s].height; ++y)
            for (int x = 0; x < kinds[s].width; ++x)
                sheetRaster.setPixel(x, y,
                                     platform::rgb(static_cast<std::uint32_t>(x * 6 + s * 40), static_cast<std::uint32_t>(y * 11),
                                                   static_cast<std::uint32_t>((x * y) & 255)));
        auto sheet = std::make_shared<const Raster>(std::move(sheetRaster));
        for (int level = 0; level < tiles::kLevels; ++level) {
            const int index = tiles::TileTable::index(s, level);
            if (withGaps && level % 7 == 3) continue;  // absent
            if (withGaps && level % 11 == 5) {
                table->set(index, std::make_unique<tiles::Tile>());  // no picture
                continue;
            }
            auto tile = std::make_unique<tiles::Tile>(sheet);
            for (int x = 0; x < std::min(tiles::kTintSquare, kinds[s].width); ++x)
                for (int y = 0; y < std::min(tiles::kTintSquare, kinds[s].height); ++y)
                    if ((x + y + level) % 3 == 0) tile->setPixel(x, y, platform::rgb(0, static_cast<std::uint32_t>(level), 0));
            table->set(index, std::move(tile));
        }
    }
    return table;
}

// Draws its raster, but only the pixels with x below paintedColumns: a picture with
// transparent parts.
class PartlyPaintingGraphic : public platform::Graphic {
public:
    PartlyPaintingGraphic(Raster raster, int paintedColumns) : raster_(std::move(raster)), paintedColumns_(paintedColumns) {}
    int width() const override { return raster_.width(); }
    int height() const override { return raster_.height(); }
    void draw(Raster& target, platform::Rect dest) override {
        for (int y = 0; y < raster_.height(); ++y)
            for (int x = 0; x < std::min(paintedColumns_, raster_.width()); ++x)
                target.setPixel(dest.left + x, dest.top + y, raster_.pixel(x, y));
    }

private:
    Raster raster_;
    int paintedColumns_;
};

// Reports a size and either draws nothing or fails with a message.
class SizedGraphic : public platform::Graphic {
public:
    SizedGraphic(int width, int height, std::string failure = {})
        : width_(width), height_(height), failure_(std::move(failure)) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    void draw(Raster&, platform::Rect) override {
        if (!failure_.empty()) throw platform::Error(failure_);
    }

private:
    int width_;
    int height_;
    std::string failure_;
};

}  // namespace mosaic_test
