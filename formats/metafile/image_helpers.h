#pragma once

// Inside the player: pure helpers on pixels and images, none of which paints the target.

#include <cmath>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QRegion>

#include "platform/raster.h"

namespace formats::metafile {

// Coordinates far outside any target are held to a range that integer pixel arithmetic
// (ours and Qt's) takes without overflow; the scan converter clips them further.
constexpr double kCoordinateLimit = 1e8;
inline double clampCoordinate(double value) {
    return std::isfinite(value) ? std::clamp(value, -kCoordinateLimit, kCoordinateLimit) : 0;
}
inline int roundedPixel(double value) { return static_cast<int>(std::lround(clampCoordinate(value))); }
QPainterPath clampedPath(QPainterPath path);
// A rectangle of pixels from corners in pixel coordinates, right and bottom excluded.
QRect pixelRect(const QRectF& r);

// A raster as a 24-bit image.
QImage imageOf(const platform::Raster& raster);
// A 32-bit bitmap with per-pixel alpha: its words are blue, green, red and alpha bytes,
// premultiplied, as QImage's premultiplied format holds them; a channel above its alpha
// is held to it.
QImage premultipliedOf(const platform::Raster& bitmap);
// The image with every pixel of the key colour transparent.
QImage withTransparentColour(const QImage& image, QColor transparent);
// The image transparent where the monochrome mask is dark (or missing).
QImage masked(const QImage& image, const platform::Raster& mask);
// The painted pixels of a mask as a region, one rectangle per run of a row.
QRegion regionOfMask(const QImage& mask);
// The pixels of box inside the triangle of corners p (in pixels), shaded between their
// colours c, the others transparent; twiceArea is the triangle's signed area doubled.
QImage shadedTriangle(const QRect& box, const QPointF (&p)[3], const QColor (&c)[3], double twiceArea);

}  // namespace formats::metafile
