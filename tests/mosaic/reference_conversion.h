#pragma once

// The conversion written pixel by pixel straight from its rules: the reference the fast
// form must match, byte for byte. Free of the test framework, so the whole-road fuzz
// target can hold every picture it makes against it too.

#include <cmath>
#include <cstdint>
#include <vector>

#include "mosaic/copy_graphic_to_bitmap.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/progress_sink.h"
#include "platform/color.h"
#include "platform/error.h"
#include "platform/graphic.h"
#include "platform/random.h"
#include "platform/raster.h"
#include "tiles/tile.h"
#include "tiles/tile_table.h"

namespace mosaic_test {

using platform::Color;
using platform::Raster;

// Every pixel of a 24-bit raster, row by row, as bytes; with the size in front so
// rasters of different sizes never compare equal.
inline std::vector<std::uint8_t> bytesOf(const Raster& raster) {
    std::vector<std::uint8_t> bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(raster.width() >> shift));
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(raster.height() >> shift));
    bytes.push_back(static_cast<std::uint8_t>(raster.format()));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(raster.width()) * 3);
    for (int y = 0; y < raster.height() && raster.width() > 0; ++y) {
        raster.readRowRgb(y, 0, raster.width(), row.data());
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

// The conversion, one pixel at a time, in the order its rules give.
inline Raster referenceConvert(const mosaic::MosaicSettings& settings, platform::Graphic& source, Raster& work, Raster& result,
                               const tiles::TileTable& table, platform::Random& random, mosaic::ProgressSink& progress) {
    const int S = settings.symbolSize;
    const int F = settings.finalScale;
    const int d = S / F;
    const int D = (3 * S * S) / (settings.brightnessFactor * F * F);
    mosaic::CopyGraphicToBitmap(work, source);
    const int W = work.width();
    const int H = work.height();
    result.setHeight(H * F);
    result.setWidth(W * F);
    for (int u = 0; u <= (W * F) / S; ++u) {
        for (int v = 0; v <= (H * F) / S; ++v) {
            int sumR = 0, sumG = 0, sumB = 0;
            for (int i = 0; i < d; ++i)
                for (int j = 0; j < d; ++j) {
                    const int x = d * u + i;
                    const int y = d * v + j;
                    const Color c = x < W && y < H ? work.pixel(x, y) : platform::kBlack;
                    sumR += static_cast<int>(platform::redOf(c));
                    sumG += static_cast<int>(platform::greenOf(c));
                    sumB += static_cast<int>(platform::blueOf(c));
                }
            if (D == 0) throw platform::Error("Division by zero");
            const int e = (sumR + sumG + sumB) / D;
            const int level = e <= 255 ? e : 255;
            if (W == 0) throw platform::Error("Invalid floating point operation");
            long double p = static_cast<long double>(u) / static_cast<long double>(W);
            p = p * static_cast<long double>(d);
            p = p * 100.0L;
            progress.setPosition(static_cast<int>(std::nearbyintl(p)));
            const int tileSet = random.drawTileSet();
            const tiles::Tile* tile = table.entry(tileSet * 256 + level);
            if (tile != nullptr && !tile->empty()) tile->drawScaled(result, platform::Rect{S * u, S * v, S * u + S, S * v + S});
        }
    }
    return Raster(result);
}

}  // namespace mosaic_test
