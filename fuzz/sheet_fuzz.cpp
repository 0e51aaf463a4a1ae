// Feeds arbitrary bytes to the start-up path of a glyph sheet: the BMP reader, the
// building of one tile set of 256 tinted tiles sharing the sheet, and the drawing of
// some of those tiles, scaled and clipped, into a small 24-bit raster the way the
// conversion draws them into its cells. A refusal is an expected outcome.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/bmp/bmp_reader.h"
#include "platform/error.h"
#include "platform/raster.h"
#include "tiles/tile_set_builder.h"
#include "tiles/tile_table.h"

namespace {

// Cells of the conversion's sizes (4, 8, 16), a one-pixel cell, a cell larger than the
// target and cells hanging over each edge, so both scaling directions and every clip
// side are taken.
constexpr std::array<platform::Rect, 8> kCells{{
    {0, 0, 4, 4},
    {4, 0, 12, 8},
    {8, 8, 24, 24},
    {5, 5, 6, 6},
    {-3, -7, 13, 9},
    {30, 20, 46, 36},
    {-40, -40, 80, 80},
    {10, 10, 10, 30},
}};

constexpr std::array<int, 4> kLevels{0, 1, 128, 255};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto sheet = std::make_shared<const platform::Raster>(formats::bmp::decodeBmp(std::span<const std::uint8_t>(data, size)));
        const int tileSet = static_cast<int>(size % tiles::kTileSets);
        tiles::TileTable table;
        tiles::fillTileSet(table, tileSet, sheet);

        platform::Raster target(platform::PixelLayout::rgb24());
        target.setWidth(32);
        target.setHeight(24);
        volatile std::uint32_t sink = 0;
        for (const int level : kLevels) {
            const tiles::Tile* tile = table.entry(tiles::TileTable::index(tileSet, level));
            if (tile == nullptr) continue;
            for (const platform::Rect& cell : kCells) tile->drawScaled(target, cell);
            if (!tile->empty()) sink = sink + tile->pixel(0, 0) + tile->pixel(tile->width() - 1, tile->height() - 1);
        }
        for (int y = 0; y < target.height(); ++y) sink = sink + target.pixel(target.width() - 1, y);
    } catch (const platform::Error&) {
        // A refused sheet: the message is the result.
    }
    return 0;
}
