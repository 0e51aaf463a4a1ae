#pragma once

// Pixel counts for comparing drawings.

#include "platform/raster.h"

namespace metafile_test {

// Pixels of one colour, in the whole raster or in columns left .. right - 1 of rows
// top .. bottom - 1.
inline int countOf(const platform::Raster& raster, platform::Color color, int left = 0, int top = 0, int right = -1,
                   int bottom = -1) {
    if (right < 0) right = raster.width();
    if (bottom < 0) bottom = raster.height();
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) count += raster.pixel(x, y) == color;
    return count;
}

inline int countNot(const platform::Raster& raster, platform::Color color) {
    return raster.width() * raster.height() - countOf(raster, color);
}

// The share of pixels whose colours differ between two rasters of one size.
inline double offShare(const platform::Raster& a, const platform::Raster& b) {
    int off = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) off += a.pixel(x, y) != b.pixel(x, y);
    return static_cast<double>(off) / (a.width() * a.height());
}

}  // namespace metafile_test
