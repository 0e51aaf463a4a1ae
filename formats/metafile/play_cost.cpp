/*
 * Estimates what drawing a path will cost and deducts it from a budget of points and work. Callers
 * first ask fillWork or strokeWork for a cost, then pass it to spend, and skip the drawing when
 * that returns false. Both estimates flatten the path and count just the part of its edges near
 * the target.
 */
#include "formats/metafile/play_cost.h"

#include <algorithm>
#include <cmath>

#include <QPolygonF>
#include <QRectF>

namespace formats::metafile {
namespace {

// The cap keeps the conversion to an integer defined and lets callers add several costs without
// overflow.
std::int64_t saturated(double work) { return work > 1e15 ? static_cast<std::int64_t>(1e15) : static_cast<std::int64_t>(work); }

}  // namespace

PlayMeter::PlayMeter(PlayBudget budget, int columns, int rows) : left_(budget), columns_(columns), rows_(rows) {
    // fillWork charges a sixteenth of a unit per pixel, so 5/2 units per pixel pay for 40 full
    // fills: 800 x 600 adds 1,200,000.
    const std::int64_t areaRoom = static_cast<std::int64_t>(rows_) * columns_ * 5 / 2;
    left_.work = left_.work > INT64_MAX - areaRoom ? INT64_MAX : left_.work + areaRoom;
    initialWork_ = left_.work;
}

bool PlayMeter::spend(std::int64_t points, std::int64_t work) {
    // The cost is taken even when it overruns. Landing on exactly zero is still within budget.
    left_.points -= points;
    left_.work -= work;
    if (left_.points < 0 || left_.work < 0) exhausted_ = true;
    return !exhausted_;
}

std::int64_t PlayMeter::fillWork(const QPainterPath& path) const {
    double crossings = 0;
    double vertices = 0;
    const QRectF box = path.controlPointRect().intersected(QRectF(0, 0, columns_, rows_));
    for (const QPolygonF& polygon : path.toSubpathPolygons()) {
        vertices += static_cast<double>(polygon.size());
        for (qsizetype i = 0; i + 1 < polygon.size(); ++i) crossings += rowSpan(polygon[i], polygon[i + 1]);
        // Filling closes an open figure implicitly, so its closing edge is counted too.
        if (polygon.size() > 2) crossings += rowSpan(polygon.back(), polygon.front());
    }
    // A 100 x 100 rectangle inside the target has 200 crossings, 2 a row: 5 + 200 x 1.41 + 625, or
    // 912 units.
    const double perRow = crossings / std::max(1.0, box.height());
    const double area = std::max(0.0, box.width()) * std::max(0.0, box.height());
    return saturated(vertices + crossings * std::sqrt(std::max(1.0, perRow)) + area / 16);
}

std::int64_t PlayMeter::strokeWork(const QPainterPath& path, double penWidth) const {
    if (penWidth > 1) return saturated(4.0 * static_cast<double>(fillWork(path)) + penWidth * path.elementCount());
    double length = 0;
    // The longer of the two spans is the number of pixels a thin line steps through: 30 across and
    // 10 down costs 30.
    for (const QPolygonF& polygon : path.toSubpathPolygons())
        for (qsizetype i = 0; i + 1 < polygon.size(); ++i)
            length += std::max(rowSpan(polygon[i], polygon[i + 1]), columnSpan(polygon[i], polygon[i + 1]));
    return saturated(length + path.elementCount());
}

double PlayMeter::rowSpan(QPointF a, QPointF b) const {
    // Parts beyond the target cost nothing: with 100 rows, an edge from -500 to 50 counts 51 rows.
    auto clampRow = [&](double y) { return std::clamp(y, -1.0, static_cast<double>(rows_) + 1); };
    return std::fabs(clampRow(b.y()) - clampRow(a.y()));
}

double PlayMeter::columnSpan(QPointF a, QPointF b) const {
    auto clampColumn = [&](double x) { return std::clamp(x, -1.0, static_cast<double>(columns_) + 1); };
    return std::fabs(clampColumn(b.x()) - clampColumn(a.x()));
}

}  // namespace formats::metafile
