/*
 * Turns rasters into QImages, makes chosen pixels of an image transparent, brings paths and
 * rectangles into bounded pixel coordinates, and shades a triangle. The functions share no state
 * and hand back new values, so they can be called in any order. Those that clear pixels convert to
 * a 32-bit format first, so that a row can be walked as QRgb words.
 */
#include "formats/metafile/image_helpers.h"

#include <algorithm>
#include <vector>

#include <QList>

namespace formats::metafile {

using platform::Raster;

QPainterPath clampedPath(QPainterPath path) {
    // Only elements out of range are rewritten. NaN and infinity become 0 rather than the limit,
    // because clampCoordinate tests for finiteness first.
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (std::fabs(e.x) > kCoordinateLimit || std::fabs(e.y) > kCoordinateLimit || !std::isfinite(e.x) || !std::isfinite(e.y))
            path.setElementPositionAt(i, clampCoordinate(e.x), clampCoordinate(e.y));
    }
    return path;
}

QRect pixelRect(const QRectF& r) {
    // QRect's two-point constructor includes both corners, hence the - 1: edges 2 and 5 give
    // columns 2 to 4, and equal edges give an empty rectangle.
    return QRect(QPoint(roundedPixel(r.left()), roundedPixel(r.top())),
                 QPoint(roundedPixel(r.right()) - 1, roundedPixel(r.bottom()) - 1));
}

QImage imageOf(const Raster& raster) {
    QImage image(raster.width(), raster.height(), QImage::Format_RGB888);
    for (int y = 0; y < raster.height(); ++y) raster.readRowRgb(y, 0, raster.width(), image.scanLine(y));
    return image;
}

QImage premultipliedOf(const Raster& bitmap) {
    QImage image(bitmap.width(), bitmap.height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < bitmap.height(); ++y) {
        const std::uint8_t* in = bitmap.constScanLine(y);
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x, in += 4) {
            const int a = in[3];
            // Qt's blending expects no channel above alpha: with alpha 100, a blue of 180 is
            // stored as 100.
            out[x] = qRgba(std::min<int>(in[2], a), std::min<int>(in[1], a), std::min<int>(in[0], a), a);
        }
    }
    return image;
}

QImage withTransparentColour(const QImage& image, QColor transparent) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // rgb() carries full alpha, so each pixel's alpha is forced to 255 for the comparison and a
    // match depends on colour alone.
    const QRgb key = transparent.rgb();
    for (int y = 0; y < out.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((row[x] | 0xFF000000u) == key) row[x] = 0;
    }
    return out;
}

QImage masked(const QImage& image, const Raster& mask) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const int width = std::min(out.width(), mask.width());
    const int height = std::min(out.height(), mask.height());
    std::vector<std::uint8_t> maskRow(static_cast<std::size_t>(std::max(0, width)) * 3);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (y >= height) {
            std::fill(row, row + out.width(), 0);
            continue;
        }
        mask.readRowRgb(y, 0, width, maskRow.data());
        // The threshold is 3 x 128: a grey of 128 keeps the pixel, 127 (sum 381) clears it. The
        // width test comes first because maskRow holds no more than width pixels.
        for (int x = 0; x < out.width(); ++x)
            if (x >= width || maskRow[static_cast<std::size_t>(3 * x)] + maskRow[static_cast<std::size_t>(3 * x + 1)] +
                                      maskRow[static_cast<std::size_t>(3 * x + 2)] <
                                  384)
                row[x] = 0;
    }
    return out;
}

QRegion regionOfMask(const QImage& mask) {
    QList<QRect> runs;
    const int width = mask.width();  // QImage::width() is a call, not inlined
    for (int y = 0; y < mask.height(); ++y) {
        // One byte is read per pixel, so the mask must be in an 8-bit format. A row 0 0 9 9 0 9
        // gives runs at column 2 (two wide) and column 5 (one wide).
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < width;) {
            while (x < width && row[x] == 0) ++x;
            const int start = x;
            while (x < width && row[x] != 0) ++x;
            if (x > start) runs.append(QRect(start, y, x - start, 1));
        }
    }
    QRegion region;
    // setRects needs sorted rectangles that neither overlap nor touch sideways; scanning rows
    // downwards and taking maximal runs yields just that.
    region.setRects(runs.constData(), static_cast<int>(runs.size()));
    return region;
}

QImage shadedTriangle(const QRect& box, const QPointF (&p)[3], const QColor (&c)[3], double twiceArea) {
    const double area = twiceArea;
    QImage shade(box.size(), QImage::Format_ARGB32);
    for (int y = 0; y < box.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(shade.scanLine(y));
        const double py = box.top() + y + 0.5;
        for (int x = 0; x < box.width(); ++x) {
            const double px = box.left() + x + 0.5;
            // Weights of corners 1 and 2 at the pixel's centre. Dividing by the signed area makes
            // either winding work, but it must not be zero. Corners (0,0), (4,0), (0,4) with area
            // 16 give pixel (0,0) the weights 0.75, 0.125 and 0.125.
            const double w1 = ((px - p[0].x()) * (p[2].y() - p[0].y()) - (p[2].x() - p[0].x()) * (py - p[0].y())) / area;
            const double w2 = ((p[1].x() - p[0].x()) * (py - p[0].y()) - (px - p[0].x()) * (p[1].y() - p[0].y())) / area;
            const double w0 = 1 - w1 - w2;
            if (w0 < 0 || w1 < 0 || w2 < 0) {
                row[x] = 0;
                continue;
            }
            auto mix = [&](int (QColor::*channel)() const) {
                return std::clamp(
                    static_cast<int>(w0 * (c[0].*channel)() + w1 * (c[1].*channel)() + w2 * (c[2].*channel)() + 0.5), 0, 255);
            };
            row[x] = qRgb(mix(&QColor::red), mix(&QColor::green), mix(&QColor::blue));
        }
    }
    return shade;
}

}  // namespace formats::metafile
