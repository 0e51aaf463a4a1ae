#include "app/picture_render.h"

#include <cstring>

#include "app/display_rule.h"
#include "platform/raster.h"
#include "platform/scaled_draw.h"

namespace app {
namespace {

QImage toImage(const platform::Raster& raster) {
    QImage image(raster.width(), raster.height(), QImage::Format_RGB888);
    const auto rowLength = static_cast<std::size_t>(raster.width()) * 3;
    for (int y = 0; y < raster.height(); ++y) std::memcpy(image.scanLine(y), raster.constScanLine(y), rowLength);
    return image;
}

// A raster's shown pixels, taken straight from its rows by the nearest-neighbour rule.
QImage sampleRaster(const platform::Raster& source, int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    std::vector<int> column(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) column[static_cast<std::size_t>(x)] = platform::nearestSourceIndex(x, width, source.width());
    const bool direct = source.format() == platform::PixelFormat::Rgb24;
    for (int y = 0; y < height; ++y) {
        const int sy = platform::nearestSourceIndex(y, height, source.height());
        std::uint8_t* out = image.scanLine(y);
        if (direct) {
            const std::uint8_t* row = source.constScanLine(sy);
            for (int x = 0; x < width; ++x) std::memcpy(out + 3 * x, row + 3 * column[static_cast<std::size_t>(x)], 3);
        } else {
            for (int x = 0; x < width; ++x) {
                const platform::Color c = source.pixel(column[static_cast<std::size_t>(x)], sy);
                out[3 * x] = static_cast<std::uint8_t>(platform::redOf(c));
                out[3 * x + 1] = static_cast<std::uint8_t>(platform::greenOf(c));
                out[3 * x + 2] = static_cast<std::uint8_t>(platform::blueOf(c));
            }
        }
    }
    return image;
}

// A 24-bit raster of the given size in one colour, for pictures that paint only part of it.
platform::Raster backgroundRaster(int width, int height, QColor background) {
    platform::Raster raster(platform::PixelLayout::rgb24());
    raster.setWidth(width);
    raster.setHeight(height);
    const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(background.red()), static_cast<std::uint8_t>(background.green()),
                                 static_cast<std::uint8_t>(background.blue())};
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        for (int x = 0; x < width; ++x) std::memcpy(row + 3 * x, rgb, 3);
    }
    return raster;
}

}  // namespace

QImage renderForBox(platform::Graphic& graphic, QSize box, QColor background) {
    // Twice at most: an icon knows its true size only once its first drawing has chosen
    // an image, and is then drawn again at the rectangle of that size.
    for (int attempt = 0;; ++attempt) {
        const platform::Rect dest = displayRect(graphic.width(), graphic.height(), box.width(), box.height());
        if (dest.width() <= 0 || dest.height() <= 0) return {};
        if (auto* raster = dynamic_cast<platform::RasterGraphic*>(&graphic); raster && !raster->raster().empty())
            return sampleRaster(raster->raster(), dest.width(), dest.height());
        // Other kinds draw themselves into the rectangle: metafiles play scaled, icons and
        // JPEG pictures scale their chosen image or decoded raster.
        platform::Raster target = backgroundRaster(dest.width(), dest.height(), background);
        graphic.draw(target, dest);
        const platform::Rect drawn = displayRect(graphic.width(), graphic.height(), box.width(), box.height());
        if (attempt > 0 || (drawn.width() == dest.width() && drawn.height() == dest.height())) return toImage(target);
    }
}

QImage renderAtOwnSize(platform::Graphic& graphic, QColor background) {
    if (graphic.width() <= 0 || graphic.height() <= 0) return {};
    platform::Raster target = backgroundRaster(graphic.width(), graphic.height(), background);
    graphic.draw(target, platform::Rect{0, 0, graphic.width(), graphic.height()});
    return toImage(target);
}

}  // namespace app
