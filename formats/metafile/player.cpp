// The metafile player: typed records onto a QImage with QPainter.
//
// Geometry is mapped to target pixels here (world transform, then the window-to-viewport
// mapping of the mode, then the device-to-target scaling) and drawn with an identity
// painter transform, so that clipping, paths and pen widths all live in one space, as the
// device space of a graphics device interface does. Where such an interface differs from
// QPainter: rectangles, ellipses and the arc family leave out their right and bottom pixel
// (they are drawn one pixel smaller), pens have round caps and joins by default, and thin
// pens draw the fixed dash patterns below. Text in the compatible graphics mode stays
// upright whatever the mapping; only the escapement turns it.

#include "formats/metafile/player.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

#include <QLinearGradient>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRegion>

#include "formats/metafile/gdi.h"

namespace formats::metafile {

using platform::Raster;
using platform::Color;
using platform::PixelFormat;
using platform::kMasks888;
namespace {

// A glyph costs about as much as filling 250 edge-row crossings (measured: 50,000 glyphs
// take 0.13 s).
constexpr std::int64_t kGlyphWork = 250;
constexpr std::size_t kMaxSavedStates = 1024;

// Coordinates far outside any target are held to a range that integer pixel arithmetic
// (ours and Qt's) takes without overflow; the scan converter clips them further.
constexpr double kCoordinateLimit = 1e8;
double clampCoordinate(double value) { return std::isfinite(value) ? std::clamp(value, -kCoordinateLimit, kCoordinateLimit) : 0; }
int roundedPixel(double value) { return static_cast<int>(std::lround(clampCoordinate(value))); }
QPainterPath clampedPath(QPainterPath path) {
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (std::fabs(e.x) > kCoordinateLimit || std::fabs(e.y) > kCoordinateLimit || !std::isfinite(e.x) || !std::isfinite(e.y))
            path.setElementPositionAt(i, clampCoordinate(e.x), clampCoordinate(e.y));
    }
    return path;
}
// A rectangle of pixels from corners in pixel coordinates, right and bottom excluded.
QRect pixelRect(const QRectF& r) {
    return QRect(QPoint(roundedPixel(r.left()), roundedPixel(r.top())), QPoint(roundedPixel(r.right()) - 1, roundedPixel(r.bottom()) - 1));
}

QColor colorOf(std::uint32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }  // 0x00BBGGRR

struct PenObject {
    std::uint32_t style = 0;
    double width = 0;  // logical units; 0 is one device pixel
    std::uint32_t color = 0;
    std::vector<std::uint32_t> userDashes;
};

struct BrushObject {
    std::uint32_t style = 0;  // solid, null, hatched, pattern
    std::uint32_t color = 0;
    std::uint32_t hatch = 0;
    std::shared_ptr<const QImage> pattern;
    bool monochrome = false;  // a pattern of two indices, painted in the text and background colours
};

struct FontObject {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QString face;
};

using GdiObject = std::variant<std::monostate, PenObject, BrushObject, FontObject>;

struct DcState {
    int mapMode = kMmText;
    QPointF windowOrg{0, 0};
    QPointF windowExt{1, 1};
    QPointF viewportOrg{0, 0};
    QPointF viewportExt{1, 1};
    QTransform world;
    PenObject pen;
    BrushObject brush{kBsSolid, 0xFFFFFF, 0, {}};
    FontObject font;
    int bkMode = kBkOpaque;
    std::uint32_t bkColor = 0xFFFFFF;
    std::uint32_t textColor = 0;
    int polyFillMode = kFillAlternate;
    int rop2 = kRop2CopyPen;
    std::uint32_t textAlign = 0;
    int arcDirection = kArcCounterClockwise;
    QPointF position{0, 0};  // logical
    bool hasClip = false;
    QRegion clip;  // target pixels
};

QImage imageOf(const Raster& raster) {
    QImage image(raster.width(), raster.height(), QImage::Format_RGB888);
    for (int y = 0; y < raster.height(); ++y) raster.readRowRgb(y, 0, raster.width(), image.scanLine(y));
    return image;
}

bool finiteTransform(const std::array<double, 6>& m) {
    for (double value : m)
        if (!std::isfinite(value) || std::fabs(value) > 1e12) return false;
    const double det = m[0] * m[3] - m[1] * m[2];
    return std::isfinite(det) && det != 0;
}

std::optional<QPainter::CompositionMode> rop2Mode(int rop2) {
    switch (rop2) {
    case kRop2Black: return QPainter::RasterOp_ClearDestination;
    case kRop2NotMergePen: return QPainter::RasterOp_NotSourceAndNotDestination;
    case kRop2MaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
    case kRop2NotCopyPen: return QPainter::RasterOp_NotSource;
    case kRop2MaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
    case kRop2Not: return QPainter::RasterOp_NotDestination;
    case kRop2XorPen: return QPainter::RasterOp_SourceXorDestination;
    case kRop2NotMaskPen: return QPainter::RasterOp_NotSourceOrNotDestination;
    case kRop2MaskPen: return QPainter::RasterOp_SourceAndDestination;
    case kRop2NotXorPen: return QPainter::RasterOp_NotSourceXorDestination;
    case kRop2MergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
    case kRop2MergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
    case kRop2MergePen: return QPainter::RasterOp_SourceOrDestination;
    case kRop2White: return QPainter::RasterOp_SetDestination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

// Ternary raster operations of the blits that have a two-operand equivalent.
std::optional<QPainter::CompositionMode> sourceRopMode(std::uint32_t rop) {
    switch (rop >> 16) {
    case kRop3Source: return QPainter::CompositionMode_SourceOver;
    case kRop3SourceAndDest: return QPainter::RasterOp_SourceAndDestination;
    case kRop3SourceOrDest: return QPainter::RasterOp_SourceOrDestination;
    case kRop3SourceXorDest: return QPainter::RasterOp_SourceXorDestination;
    case kRop3NotSource: return QPainter::RasterOp_NotSource;
    case kRop3SourceAndNotDest: return QPainter::RasterOp_SourceAndNotDestination;
    case kRop3NotSourceAndNotDest: return QPainter::RasterOp_NotSourceAndNotDestination;
    case kRop3NotSourceOrDest: return QPainter::RasterOp_NotSourceOrDestination;
    case kRop3SourceOrNotDest: return QPainter::RasterOp_SourceOrNotDestination;
    default: return std::nullopt;
    }
}

class Player {
public:
    Player(QImage& target, const PlaySetup& setup, PlayBudget budget)
        : target_(target), setup_(setup), budget_(budget), initialWork_(budget.work), painter_(&target), objects_(setup.handleCount) {
        painter_.setRenderHint(QPainter::Antialiasing, false);
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
        s_.viewportOrg = QPointF(setup.viewportOrigin.x, setup.viewportOrigin.y);
        s_.viewportExt = QPointF(setup.viewportExtent.x, setup.viewportExtent.y);
        rows_ = target.height();
        columns_ = target.width();
        // Painting area is cheap but not free: a large target earns room for about forty
        // fills of its whole area on top of the fixed budget.
        const std::int64_t areaRoom = static_cast<std::int64_t>(rows_) * columns_ * 5 / 2;
        budget_.work = budget_.work > INT64_MAX - areaRoom ? INT64_MAX : budget_.work + areaRoom;
        initialWork_ = budget_.work;
    }

    PlayResult run(RecordSource& records) {
        PlayResult result;
        Record r;
        while (records.next(r)) {
            if (r.op == Op::Eof) break;
            play(r);
            ++result.recordsPlayed;
            if (exhausted_) {
                result.cutShort = true;
                break;
            }
        }
        painter_.end();
        result.workDone = initialWork_ - budget_.work;
        return result;
    }

private:
    // ---- budget ----
    bool spend(std::int64_t points, std::int64_t work) {
        budget_.points -= points;
        budget_.work -= work;
        if (budget_.points < 0 || budget_.work < 0) exhausted_ = true;
        return !exhausted_;
    }
    // Filling costs about one unit for every row an edge crosses, and more the more edges
    // a row holds (measured: a 1,000-spike polygon over 2,000 rows takes 3 s, a 5,000-spike
    // one 31 s), so the crossings are weighted by the square root of edges a row.
    std::int64_t fillWork(const QPainterPath& path) const {
        double crossings = 0;
        double vertices = 0;
        const QRectF box = path.controlPointRect().intersected(QRectF(0, 0, columns_, rows_));
        for (const QPolygonF& polygon : path.toSubpathPolygons()) {
            vertices += static_cast<double>(polygon.size());
            for (qsizetype i = 0; i + 1 < polygon.size(); ++i) crossings += rowSpan(polygon[i], polygon[i + 1]);
            if (polygon.size() > 2) crossings += rowSpan(polygon.back(), polygon.front());
        }
        const double perRow = crossings / std::max(1.0, box.height());
        const double area = std::max(0.0, box.width()) * std::max(0.0, box.height());
        return saturated(vertices + crossings * std::sqrt(std::max(1.0, perRow)) + area / 16);
    }
    // A thin pen costs its length in pixels; a wide one is stroked into a shape and filled.
    std::int64_t strokeWork(const QPainterPath& path, double penWidth) const {
        if (penWidth > 1) return saturated(4.0 * static_cast<double>(fillWork(path)) + penWidth * path.elementCount());
        double length = 0;
        for (const QPolygonF& polygon : path.toSubpathPolygons())
            for (qsizetype i = 0; i + 1 < polygon.size(); ++i)
                length += std::max(rowSpan(polygon[i], polygon[i + 1]), columnSpan(polygon[i], polygon[i + 1]));
        return saturated(length + path.elementCount());
    }
    double rowSpan(QPointF a, QPointF b) const {
        auto clampRow = [&](double y) { return std::clamp(y, -1.0, static_cast<double>(rows_) + 1); };
        return std::fabs(clampRow(b.y()) - clampRow(a.y()));
    }
    double columnSpan(QPointF a, QPointF b) const {
        auto clampColumn = [&](double x) { return std::clamp(x, -1.0, static_cast<double>(columns_) + 1); };
        return std::fabs(clampColumn(b.x()) - clampColumn(a.x()));
    }
    static std::int64_t saturated(double work) { return work > 1e15 ? static_cast<std::int64_t>(1e15) : static_cast<std::int64_t>(work); }

    // ---- mapping ----
    QTransform page() const {
        const double sx = s_.viewportExt.x() / s_.windowExt.x();
        const double sy = s_.viewportExt.y() / s_.windowExt.y();
        return QTransform(sx, 0, 0, sy, s_.viewportOrg.x() - s_.windowOrg.x() * sx, s_.viewportOrg.y() - s_.windowOrg.y() * sy);
    }
    QTransform full() const { return s_.world * page() * setup_.deviceToTarget; }
    QPointF map(QPointF p) const {
        const QPointF q = full().map(p);
        return {clampCoordinate(q.x()), clampCoordinate(q.y())};
    }
    QPointF map(Point p) const { return map(QPointF(p.x, p.y)); }
    double scaleX() const { const QTransform t = full(); return std::hypot(t.m11(), t.m12()); }
    double scaleY() const { const QTransform t = full(); return std::hypot(t.m21(), t.m22()); }
    double scale() const { const QTransform t = full(); return std::sqrt(std::fabs(t.determinant())); }

    void setMapMode(int mode) {
        const double mmX = setup_.referenceMillimetres.x;
        const double mmY = setup_.referenceMillimetres.y;
        const QPointF pixels(setup_.referencePixels.x, -static_cast<double>(setup_.referencePixels.y));
        double perMillimetre = 0;
        switch (mode) {
        case kMmText: s_.windowExt = {1, 1}; s_.viewportExt = {1, 1}; break;
        case kMmLoMetric: case kMmIsotropic: perMillimetre = 10; break;
        case kMmHiMetric: perMillimetre = 100; break;
        case kMmLoEnglish: perMillimetre = 100 / 25.4; break;
        case kMmHiEnglish: perMillimetre = 1000 / 25.4; break;
        case kMmTwips: perMillimetre = 1440 / 25.4; break;
        case kMmAnisotropic: break;
        default: return;
        }
        if (perMillimetre != 0) {
            s_.windowExt = {std::round(mmX * perMillimetre), std::round(mmY * perMillimetre)};
            s_.viewportExt = pixels;
        }
        s_.mapMode = mode;
    }
    // Isotropic mapping shrinks one viewport extent so that a logical unit is as long in
    // both directions on the reference device.
    void fixIsotropic() {
        if (s_.mapMode != kMmIsotropic) return;
        const double xDim = std::fabs(s_.viewportExt.x() * setup_.referenceMillimetres.x /
                                      (setup_.referencePixels.x * s_.windowExt.x()));
        const double yDim = std::fabs(s_.viewportExt.y() * setup_.referenceMillimetres.y /
                                      (setup_.referencePixels.y * s_.windowExt.y()));
        if (xDim > yDim) {
            const double sign = s_.viewportExt.x() >= 0 ? 1 : -1;
            double x = std::floor(s_.viewportExt.x() * yDim / xDim + 0.5);
            s_.viewportExt.setX(x == 0 ? sign : x);
        } else if (yDim > xDim) {
            const double sign = s_.viewportExt.y() >= 0 ? 1 : -1;
            double y = std::floor(s_.viewportExt.y() * xDim / yDim + 0.5);
            s_.viewportExt.setY(y == 0 ? sign : y);
        }
    }
    bool extentsSettable() const { return s_.mapMode == kMmIsotropic || s_.mapMode == kMmAnisotropic; }

    // ---- drawing state ----
    void applyClip() {
        if (s_.hasClip)
            painter_.setClipRegion(s_.clip);
        else
            painter_.setClipping(false);
    }
    bool prepare(int rop2) {
        if (rop2 == kRop2Nop) return false;
        painter_.setCompositionMode(*rop2Mode(rop2));
        applyClip();
        return true;
    }
    QPen pen() const {
        const PenObject& p = s_.pen;
        const std::uint32_t style = p.style & kPsStyleMask;
        if (style == kPsNull) return Qt::NoPen;
        const double width = p.width <= 0 ? 1 : std::max(1.0, std::round(p.width * scale()));
        QPen q(colorOf(p.color), width);
        q.setCosmetic(true);
        const std::uint32_t cap = p.style & kPsEndCapMask;
        const std::uint32_t join = p.style & kPsJoinMask;
        q.setCapStyle(width <= 1 ? Qt::FlatCap : cap == kPsEndCapSquare ? Qt::SquareCap : cap == kPsEndCapFlat ? Qt::FlatCap : Qt::RoundCap);
        q.setJoinStyle(join == kPsJoinBevel ? Qt::BevelJoin : join == kPsJoinMiter ? Qt::MiterJoin : Qt::RoundJoin);
        QList<qreal> dashes;
        switch (style) {
        case kPsDash: dashes = {18, 6}; break;
        case kPsDot: dashes = {3, 3}; break;
        case kPsDashDot: dashes = {9, 6, 3, 6}; break;
        case kPsDashDotDot: dashes = {9, 3, 3, 3, 3, 3}; break;
        case kPsUserStyle:
            for (std::uint32_t d : p.userDashes) dashes.push_back(std::max(0.01, d * scale() / width));
            if (dashes.size() % 2 != 0) dashes.push_back(dashes.back());
            break;
        default: break;
        }
        if (style >= kPsDash && style <= kPsDashDotDot && width > 1)
            for (qreal& d : dashes) d = std::max(1.0, d / 3);
        if (!dashes.isEmpty()) q.setDashPattern(dashes);
        return q;
    }
    QBrush brush(const BrushObject& b) const {
        switch (b.style) {
        case kBsSolid: return QBrush(colorOf(b.color));
        case kBsHatched: {
            static constexpr Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                         Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
            return QBrush(colorOf(b.color), b.hatch < kHatchStyles ? hatches[b.hatch] : Qt::SolidPattern);
        }
        case kBsPattern: case kBsDibPattern: case kBsDibPatternPt:
            if (b.pattern && b.monochrome) {
                QImage pattern = *b.pattern;
                pattern.setColorTable({colorOf(s_.textColor).rgb(), colorOf(s_.bkColor).rgb()});
                return QBrush(pattern);
            }
            if (b.pattern) return QBrush(*b.pattern);
            return Qt::NoBrush;
        default: return Qt::NoBrush;
        }
    }
    void setBrushForFill(const BrushObject& b) {
        painter_.setBrush(brush(b));
        painter_.setBrushOrigin(0, 0);
        painter_.setBackgroundMode(s_.bkMode == kBkOpaque ? Qt::OpaqueMode : Qt::TransparentMode);
        painter_.setBackground(colorOf(s_.bkColor));
    }
    Qt::FillRule fillRule() const { return s_.polyFillMode == kFillAlternate ? Qt::OddEvenFill : Qt::WindingFill; }

    // A rectangle of logical corners as target pixels, one pixel smaller on the right and
    // bottom as the interface draws it, and shrunk inside an inside-frame pen.
    QRectF shapeRect(const IntRect& box) const {
        QRectF rect = QRectF(map(QPointF(box.left, box.top)), map(QPointF(box.right, box.bottom))).normalized();
        rect.setWidth(std::max(0.0, rect.width() - 1));
        rect.setHeight(std::max(0.0, rect.height() - 1));
        if ((s_.pen.style & kPsStyleMask) == kPsInsideFrame && s_.pen.width > 1) {
            const double half = std::floor(s_.pen.width * scale() / 2);
            rect.adjust(half, half, -half, -half);
        }
        return rect;
    }

    void fillAndStroke(const QPainterPath& unclamped, bool fill, bool stroke) {
        const QPainterPath path = clampedPath(unclamped);
        if (inPath_) {
            if (!spend(path.elementCount(), 0)) return;
            path_.addPath(path);
            return;
        }
        const QPen strokePen = stroke ? pen() : QPen(Qt::NoPen);
        std::int64_t work = fill ? fillWork(path) : 0;
        if (strokePen.style() != Qt::NoPen) work += strokeWork(path, strokePen.widthF());
        if (!spend(path.elementCount(), work)) return;
        if (!prepare(s_.rop2)) return;
        painter_.setPen(strokePen);
        if (fill)
            setBrushForFill(s_.brush);
        else
            painter_.setBrush(Qt::NoBrush);
        painter_.drawPath(path);
    }

    // ---- records ----
    // Each kind of arguments has its handler, which picks the operation; an operation
    // that came with arguments of another kind draws nothing.
    void play(const Record& r) {
        std::visit([&](const auto& args) { play(r.op, args); }, r.args);
    }
    void play(Op op, std::monostate) {
        switch (op) {
        case Op::SaveDc: if (saved_.size() < kMaxSavedStates) saved_.push_back(s_); break;
        case Op::BeginPath: path_ = QPainterPath(); inPath_ = true; path_.moveTo(map(s_.position)); break;
        case Op::EndPath: inPath_ = false; break;
        case Op::CloseFigure: if (inPath_) path_.closeSubpath(); break;
        case Op::AbortPath: path_ = QPainterPath(); inPath_ = false; break;
        case Op::FillPath: case Op::StrokePath: case Op::StrokeAndFillPath: usePath(op); break;
        case Op::WidenPath:
            if (!inPath_) {
                QPainterPathStroker stroker(pen());
                path_ = stroker.createStroke(path_);
            }
            break;
        default: break;
        }
    }
    void play(Op op, const PointArgs& a) {
        const QPointF p(a.point.x, a.point.y);
        const bool extent = a.point.x != 0 && a.point.y != 0;
        switch (op) {
        case Op::SetWindowExt:
            if (extentsSettable() && extent) { s_.windowExt = p; fixIsotropic(); }
            break;
        case Op::SetViewportExt:
            if (extentsSettable() && extent) { s_.viewportExt = p; fixIsotropic(); }
            break;
        case Op::SetWindowOrg: s_.windowOrg = p; break;
        case Op::SetViewportOrg: s_.viewportOrg = p; break;
        case Op::OffsetWindowOrg: s_.windowOrg += p; break;
        case Op::OffsetViewportOrg: s_.viewportOrg += p; break;
        case Op::MoveTo:
            s_.position = p;
            if (inPath_) path_.moveTo(map(s_.position));
            break;
        case Op::LineTo: lineTo(p); break;
        case Op::OffsetClipRgn: {
            const QTransform t = full();
            if (s_.hasClip)
                s_.clip.translate(QPoint(roundedPixel(a.point.x * t.m11() + a.point.y * t.m21()),
                                         roundedPixel(a.point.x * t.m12() + a.point.y * t.m22())));
            break;
        }
        default: break;
        }
    }
    void play(Op op, const ValueArgs& a) {
        const std::int32_t v = a.value;
        switch (op) {
        case Op::SetMapMode: setMapMode(v); break;
        case Op::SetBkMode: if (v == kBkTransparent || v == kBkOpaque) s_.bkMode = v; break;
        case Op::SetPolyFillMode: if (v == kFillAlternate || v == kFillWinding) s_.polyFillMode = v; break;
        case Op::SetRop2: if (v >= kRop2Black && v <= kRop2White) s_.rop2 = v; break;
        case Op::SetTextAlign: s_.textAlign = static_cast<std::uint32_t>(v); break;
        case Op::SetTextColor: s_.textColor = static_cast<std::uint32_t>(v) & kColorRefMask; break;
        case Op::SetBkColor: s_.bkColor = static_cast<std::uint32_t>(v) & kColorRefMask; break;
        case Op::SetArcDirection: if (v == kArcCounterClockwise || v == kArcClockwise) s_.arcDirection = v; break;
        case Op::RestoreDc: restore(v); break;
        case Op::SelectClipPath:
            if (!inPath_) {
                path_.setFillRule(fillRule());
                selectRegion(regionOf(path_), v);
                path_ = QPainterPath();
            }
            break;
        default: break;
        }
    }
    void play(Op op, const ObjectArgs& a) {
        switch (op) {
        case Op::SelectObject: select(a.index); break;
        case Op::DeleteObject:
            if (a.index != 0 && a.index < objects_.size()) objects_[a.index] = std::monostate{};
            break;
        case Op::CreateNullObject: store(a.index, std::monostate{}); break;
        default: break;
        }
    }
    void play(Op op, const ScaleArgs& a) {
        if (op != Op::ScaleWindowExt && op != Op::ScaleViewportExt) return;
        if (!extentsSettable() || a.xDenominator == 0 || a.yDenominator == 0) return;
        QPointF& ext = op == Op::ScaleWindowExt ? s_.windowExt : s_.viewportExt;
        const QPointF scaled(std::trunc(ext.x() * a.xNumerator / a.xDenominator), std::trunc(ext.y() * a.yNumerator / a.yDenominator));
        if (scaled.x() != 0 && scaled.y() != 0) { ext = scaled; fixIsotropic(); }
    }
    void play(Op op, const PixelArgs& a) { if (op == Op::SetPixel) setPixel(a); }
    void play(Op op, const BoxArgs& a) {
        switch (op) {
        case Op::Rectangle: case Op::Ellipse: boxShape(op, a.box, {}); break;
        case Op::IntersectClipRect: case Op::ExcludeClipRect: clipRect(op, a.box); break;
        default: break;
        }
    }
    void play(Op op, const RoundRectArgs& a) { if (op == Op::RoundRect) boxShape(op, a.box, a.corner); }
    void play(Op op, const ArcArgs& a) {
        if (op == Op::Arc || op == Op::ArcTo || op == Op::Chord || op == Op::Pie) arc(op, a);
    }
    void play(Op op, const AngleArcArgs& a) { if (op == Op::AngleArc) angleArc(a); }
    void play(Op op, const TransformArgs& a) {
        if (op == Op::SetWorldTransform && finiteTransform(a.matrix)) s_.world = transformOf(a.matrix);
        if (op == Op::ModifyWorldTransform) modifyWorld(a);
    }
    void play(Op op, const PenArgs& a) { if (op == Op::CreatePen || op == Op::ExtCreatePen) createPen(op, a); }
    void play(Op op, const BrushArgs& a) { if (op == Op::CreateBrush) createBrush(a); }
    void play(Op op, const PatternBrushArgs& a) {
        if (op == Op::CreateDibPatternBrush || op == Op::CreateMonoBrush) createPatternBrush(op, a);
    }
    void play(Op op, const FontArgs& a) { if (op == Op::CreateFont) createFont(a); }
    void play(Op op, const TextArgs& a) { if (op == Op::ExtTextOut) text(a); }
    void play(Op op, const PolyArgs& a) {
        switch (op) {
        case Op::Polygon: case Op::Polyline: case Op::PolyPolygon: case Op::PolyPolyline: polys(op, a); break;
        case Op::PolylineTo: polylineTo(a.points); break;
        case Op::PolyBezier: case Op::PolyBezierTo: bezier(op, a.points); break;
        default: break;
        }
    }
    void play(Op op, const PolyDrawArgs& a) { if (op == Op::PolyDraw) polyDraw(a); }
    void play(Op op, const RegionArgs& a) {
        if (op == Op::FillRgn || op == Op::FrameRgn || op == Op::PaintRgn || op == Op::InvertRgn) paintRegion(op, a);
    }
    void play(Op op, const ClipRegionArgs& a) {
        if (op != Op::ExtSelectClipRgn) return;
        selectRegion(a.hasRegion ? (a.logicalUnits ? logicalRegion(a.rects) : regionOf(a.rects)) : std::optional<QRegion>{}, a.mode);
    }
    void play(Op op, const BlitArgs& a) {
        switch (op) {
        case Op::BitBlt: case Op::StretchBlt: case Op::StretchDiBits: case Op::SetDiBitsToDevice: case Op::AlphaBlend:
        case Op::TransparentBlt: case Op::MaskBlt:
            blit(op, a);
            break;
        default: break;
        }
    }
    void play(Op op, const ParallelogramBlitArgs& a) { if (op == Op::PlgBlt) parallelogramBlit(a); }
    void play(Op op, const GradientArgs& a) { if (op == Op::GradientFill) gradient(a); }

    static QTransform transformOf(const std::array<double, 6>& m) { return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]); }

    void modifyWorld(const TransformArgs& a) {
        const int mode = a.mode;
        if (mode == kMwtIdentity) { s_.world = QTransform(); return; }
        if (!finiteTransform(a.matrix)) return;
        const QTransform x = transformOf(a.matrix);
        QTransform result = mode == kMwtLeftMultiply ? x * s_.world : mode == kMwtRightMultiply ? s_.world * x : mode == kMwtSet ? x : s_.world;
        if (result.determinant() != 0 && std::isfinite(result.determinant())) s_.world = result;
    }

    void restore(std::int32_t level) {
        const std::int64_t depth = static_cast<std::int64_t>(saved_.size());
        std::int64_t keep;  // states left on the stack afterwards
        if (level < 0)
            keep = depth + level;
        else
            keep = static_cast<std::int64_t>(level) - 1;
        if (level == 0 || keep < 0 || keep >= depth) return;
        s_ = saved_[static_cast<std::size_t>(keep)];
        saved_.resize(static_cast<std::size_t>(keep));
        inPath_ = false;
    }

    // ---- objects ----
    void store(std::uint32_t slot, GdiObject object) {
        if (slot == 0 || slot >= objects_.size()) return;
        objects_[slot] = std::move(object);
    }
    void createPen(Op op, const PenArgs& a) {
        PenObject pen;
        pen.style = a.style;
        pen.width = std::fabs(static_cast<double>(a.width));
        pen.color = a.color & kColorRefMask;
        if (op == Op::ExtCreatePen && (pen.style & kPsTypeMask) == 0) pen.width = 0;  // a cosmetic pen
        if (op == Op::ExtCreatePen && a.brushStyle == kBsNull)
            pen.style = (pen.style & ~kPsStyleMask) | kPsNull;  // a null brush draws nothing
        pen.userDashes.assign(a.dashes.begin(), a.dashes.begin() + std::min<std::size_t>(a.dashes.size(), 16));
        store(a.index, pen);
    }
    void createBrush(const BrushArgs& a) { store(a.index, BrushObject{a.style, a.color & kColorRefMask, a.hatch, {}}); }
    void createPatternBrush(Op op, const PatternBrushArgs& a) {
        BrushObject brush{a.pattern ? kBsDibPattern : kBsNull, 0, 0, {}};
        if (a.pattern && op == Op::CreateMonoBrush && a.pattern->format() == PixelFormat::Indexed1) {
            // Set bits take the background colour, clear ones the text colour, when painted.
            const Raster& bits = *a.pattern;
            const Color zero = bits.layout().colorTable.empty() ? 0 : bits.layout().colorTable[0];
            QImage pattern(bits.width(), bits.height(), QImage::Format_Indexed8);
            pattern.setColorTable({0, 0});
            for (int y = 0; y < bits.height(); ++y)
                for (int x = 0; x < bits.width(); ++x) pattern.setPixel(x, y, bits.pixel(x, y) == zero ? 0 : 1);
            brush.pattern = std::make_shared<const QImage>(std::move(pattern));
            brush.monochrome = true;
        } else if (a.pattern) {
            brush.pattern = std::make_shared<const QImage>(imageOf(*a.pattern));
        }
        store(a.index, brush);
    }
    void createFont(const FontArgs& a) {
        FontObject font;
        font.height = a.height;
        font.width = a.width;
        font.escapement = a.escapement;
        font.weight = a.weight;
        font.italic = a.italic;
        font.underline = a.underline;
        font.strikeOut = a.strikeOut;
        font.face = QString::fromUtf16(a.face.data(), static_cast<qsizetype>(a.face.size()));
        store(a.index, font);
    }
    void select(std::uint32_t index) {
        if (index & kStockFlag) return selectStock(index & ~kStockFlag);
        if (index >= objects_.size()) return;
        const GdiObject& object = objects_[index];
        if (const auto* pen = std::get_if<PenObject>(&object)) s_.pen = *pen;
        else if (const auto* brush = std::get_if<BrushObject>(&object)) s_.brush = *brush;
        else if (const auto* font = std::get_if<FontObject>(&object)) s_.font = *font;
    }
    void selectStock(std::uint32_t stock) {
        static constexpr std::uint32_t grays[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
        if (stock <= kStockBlackBrush) s_.brush = BrushObject{kBsSolid, grays[stock], 0, {}};
        else if (stock == kStockNullBrush) s_.brush = BrushObject{kBsNull, 0, 0, {}};
        else if (stock == kStockWhitePen) s_.pen = PenObject{kPsSolid, 0, 0xFFFFFF, {}};
        else if (stock == kStockBlackPen) s_.pen = PenObject{kPsSolid, 0, 0, {}};
        else if (stock == kStockNullPen) s_.pen = PenObject{kPsNull, 0, 0, {}};
        else if ((stock >= kStockOemFixedFont && stock <= kStockDeviceDefaultFont) || stock == kStockSystemFixedFont ||
                 stock == kStockDefaultGuiFont)
            s_.font = FontObject{};
        else if (stock == kStockDcBrush) s_.brush = BrushObject{kBsSolid, 0xFFFFFF, 0, {}};
        else if (stock == kStockDcPen) s_.pen = PenObject{kPsSolid, 0, 0, {}};
    }

    // ---- lines and shapes ----
    QPolygonF mapped(const std::vector<Point>& points, std::size_t from, std::size_t count) const {
        QPolygonF polygon;
        polygon.reserve(static_cast<qsizetype>(count));
        const QTransform t = full();
        for (std::size_t i = from; i < from + count; ++i) polygon << t.map(QPointF(points[i].x, points[i].y));
        return polygon;
    }
    void lineTo(QPointF to) {
        const QPointF from = map(s_.position);
        s_.position = to;
        if (inPath_) {
            path_.lineTo(map(to));
            return;
        }
        QPainterPath path(from);
        path.lineTo(map(to));
        fillAndStroke(path, false, true);
    }
    void polys(Op op, const PolyArgs& a) {
        const std::vector<Point>& points = a.points;
        const bool closed = op == Op::Polygon || op == Op::PolyPolygon;
        std::vector<std::uint32_t> counts = a.figureSizes;
        if (op == Op::Polygon || op == Op::Polyline) counts = {static_cast<std::uint32_t>(points.size())};
        QPainterPath path;
        path.setFillRule(fillRule());
        std::size_t at = 0;
        for (std::uint32_t count : counts) {
            if (count > points.size() - at) return;
            if (count >= (closed ? 2u : 1u)) {
                QPolygonF polygon = mapped(points, at, count);
                if (closed) polygon << polygon.front();
                path.addPolygon(polygon);
                if (closed) path.closeSubpath();
            }
            at += count;
        }
        fillAndStroke(path, closed, true);
    }
    void polylineTo(const std::vector<Point>& points) {
        if (points.empty()) return;
        QPainterPath path(map(s_.position));
        for (const Point& p : points) path.lineTo(map(p));
        s_.position = QPointF(points.back().x, points.back().y);
        if (inPath_) {
            for (const Point& p : points) path_.lineTo(map(p));
            return;
        }
        fillAndStroke(path, false, true);
    }
    void bezier(Op op, const std::vector<Point>& points) {
        const bool to = op == Op::PolyBezierTo;
        const std::size_t first = to ? 0 : 1;
        if (points.size() < first || (points.size() - first) % 3 != 0 || points.size() <= first) return;
        QPainterPath path(to ? map(s_.position) : map(points[0]));
        for (std::size_t i = first; i + 2 < points.size(); i += 3) path.cubicTo(map(points[i]), map(points[i + 1]), map(points[i + 2]));
        if (to) s_.position = QPointF(points.back().x, points.back().y);
        if (inPath_) {
            if (to)
                path_.connectPath(path);
            else
                path_.addPath(path);
            return;
        }
        fillAndStroke(path, false, true);
    }
    void polyDraw(const PolyDrawArgs& a) {
        const std::vector<Point>& points = a.points;
        if (a.types.size() != points.size()) return;
        QPainterPath path(map(s_.position));
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::uint32_t type = a.types[i] & ~kPtCloseFigure;
            if (type == kPtMoveTo) {
                path.moveTo(map(points[i]));
            } else if (type == kPtLineTo) {
                path.lineTo(map(points[i]));
            } else if (type == kPtBezierTo && i + 2 < points.size()) {
                path.cubicTo(map(points[i]), map(points[i + 1]), map(points[i + 2]));
                i += 2;
            } else {
                return;
            }
            if (a.types[i] & kPtCloseFigure) path.closeSubpath();
        }
        if (!points.empty()) s_.position = QPointF(points.back().x, points.back().y);
        if (inPath_) {
            path_.connectPath(path);
            return;
        }
        fillAndStroke(path, false, true);
    }
    // Under a rotating or shearing transform a shape is built in logical units and mapped
    // whole; otherwise in target pixels, where the right and bottom edge are left out.
    bool rotating() const {
        const QTransform t = full();
        return t.m12() != 0 || t.m21() != 0;
    }
    QRectF logicalRect(const IntRect& box) const {
        return QRectF(QPointF(box.left, box.top), QPointF(box.right, box.bottom)).normalized();
    }
    void boxShape(Op op, const IntRect& box, Point corner) {
        const bool logical = rotating();
        const QRectF rect = logical ? logicalRect(box) : shapeRect(box);
        QPainterPath path;
        if (op == Op::Rectangle) {
            path.addRect(rect);
        } else if (op == Op::Ellipse) {
            path.addEllipse(rect);
        } else {
            const double w = std::fabs(corner.x * (logical ? 1 : scaleX())) / 2;
            const double h = std::fabs(corner.y * (logical ? 1 : scaleY())) / 2;
            path.addRoundedRect(rect, w, h);
        }
        fillAndStroke(logical ? full().map(path) : path, true, true);
    }
    static double ellipseAngle(const QRectF& rect, QPointF p) {
        const QPointF c = rect.center();
        const double rx = std::max(rect.width() / 2, 1e-9);
        const double ry = std::max(rect.height() / 2, 1e-9);
        return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / M_PI;
    }
    void arc(Op op, const ArcArgs& a) {
        const bool logical = rotating();
        const QRectF rect = logical ? logicalRect(a.box) : shapeRect(a.box);
        const QPointF start = logical ? QPointF(a.start.x, a.start.y) : map(a.start);
        const QPointF end = logical ? QPointF(a.end.x, a.end.y) : map(a.end);
        const double a0 = ellipseAngle(rect, start);
        const double a1 = ellipseAngle(rect, end);
        // The direction is that of the logical space; a mapping that flips it flips it.
        bool counterClockwise = s_.arcDirection == kArcCounterClockwise;
        if (!logical && full().determinant() < 0) counterClockwise = !counterClockwise;
        double sweep = counterClockwise ? a1 - a0 : a0 - a1;
        while (sweep <= 0) sweep += 360;
        while (sweep > 360) sweep -= 360;
        if (!counterClockwise) sweep = -sweep;
        QPainterPath path;
        if (op == Op::Pie) path.moveTo(rect.center());
        else path.arcMoveTo(rect, a0);
        if (op == Op::ArcTo) {
            const QPointF arcStart = path.currentPosition();
            path = QPainterPath(logical ? s_.position : map(s_.position));
            path.lineTo(arcStart);
        }
        path.arcTo(rect, a0, sweep);
        if (op == Op::ArcTo) {
            if (logical) {
                s_.position = path.currentPosition();
            } else {
                bool invertible = false;
                const QTransform back = full().inverted(&invertible);
                if (invertible) s_.position = back.map(path.currentPosition());
            }
        }
        if (op == Op::Chord || op == Op::Pie) path.closeSubpath();
        if (logical) path = full().map(path);
        if (inPath_ && op == Op::ArcTo) {
            path_.connectPath(path);
            return;
        }
        fillAndStroke(path, op == Op::Chord || op == Op::Pie, true);
    }
    void angleArc(const AngleArcArgs& a) {
        if (!std::isfinite(a.startDegrees) || !std::isfinite(a.sweepDegrees) || std::fabs(a.sweepDegrees) > 1e6) return;
        const double radius = a.radius;
        const QRectF box(a.center.x - radius, a.center.y - radius, 2 * radius, 2 * radius);
        // Logical angles turn counter-clockwise with y up; built in logical space, then mapped.
        QPainterPath logical(s_.position);
        QPainterPath arcPath;
        arcPath.arcMoveTo(box, -a.startDegrees);
        logical.lineTo(arcPath.currentPosition());
        logical.arcTo(box, -a.startDegrees, -a.sweepDegrees);
        s_.position = logical.currentPosition();
        const QPainterPath path = full().map(logical);
        if (inPath_) {
            path_.connectPath(path);
            return;
        }
        fillAndStroke(path, false, true);
    }
    void setPixel(const PixelArgs& a) {
        if (inPath_ || !spend(1, 1) || !prepare(kRop2CopyPen)) return;
        const QPointF p = map(a.point);
        painter_.fillRect(QRectF(std::floor(p.x()), std::floor(p.y()), 1, 1), colorOf(a.color));
    }

    // ---- paths ----
    void usePath(Op op) {
        if (inPath_) return;
        QPainterPath path = path_;
        path_ = QPainterPath();
        path.setFillRule(fillRule());
        fillAndStroke(path, op != Op::StrokePath, op != Op::FillPath);
    }

    // ---- clipping ----
    QRegion targetRegion() const { return QRegion(0, 0, columns_, rows_); }
    QRegion regionOf(const std::vector<IntRect>& rects) const {
        QRegion region;
        for (const IntRect& rc : rects) {
            const QRectF pixels = setup_.deviceToTarget.mapRect(QRectF(QPointF(rc.left, rc.top), QPointF(rc.right, rc.bottom)));
            region += pixelRect(pixels).intersected(QRect(-1, -1, columns_ + 2, rows_ + 2));
        }
        return region;
    }
    QRegion regionOf(const QPainterPath& unclamped) {
        const QPainterPath path = clampedPath(unclamped);
        if (!spend(path.elementCount(), fillWork(path))) return {};
        // An image, not a bitmap: bitmaps are pixmaps, which need a GUI application, and
        // the player must work without one (text aside).
        QImage mask(columns_, rows_, QImage::Format_Grayscale8);
        mask.fill(0);
        QPainter maskPainter(&mask);
        maskPainter.setPen(Qt::NoPen);
        maskPainter.setBrush(Qt::white);
        maskPainter.drawPath(path);
        maskPainter.end();
        return regionOfMask(mask);
    }
    // The painted pixels of a mask as a region, one rectangle per run of a row.
    static QRegion regionOfMask(const QImage& mask) {
        QList<QRect> runs;
        for (int y = 0; y < mask.height(); ++y) {
            const uchar* row = mask.constScanLine(y);
            for (int x = 0; x < mask.width();) {
                while (x < mask.width() && row[x] == 0) ++x;
                const int start = x;
                while (x < mask.width() && row[x] != 0) ++x;
                if (x > start) runs.append(QRect(start, y, x - start, 1));
            }
        }
        QRegion region;
        region.setRects(runs.constData(), static_cast<int>(runs.size()));
        return region;
    }
    void selectRegion(std::optional<QRegion> region, int mode) {
        const QRegion current = s_.hasClip ? s_.clip : targetRegion();
        if (mode == kRgnCopy) {
            s_.hasClip = region.has_value();
            s_.clip = region.value_or(QRegion());
            return;
        }
        if (!region) return;
        switch (mode) {
        case kRgnAnd: s_.clip = current & *region; break;
        case kRgnOr: s_.clip = current | *region; break;
        case kRgnXor: s_.clip = current ^ *region; break;
        case kRgnDiff: s_.clip = current - *region; break;
        default: return;
        }
        s_.hasClip = true;
    }
    void clipRect(Op op, const IntRect& box) {
        const QRectF pixels = QRectF(map(QPointF(box.left, box.top)), map(QPointF(box.right, box.bottom))).normalized();
        const QRect rect = pixelRect(pixels);
        const QRegion region(rect.intersected(QRect(-1, -1, columns_ + 2, rows_ + 2)));
        selectRegion(region, op == Op::IntersectClipRect ? kRgnAnd : kRgnDiff);
    }
    // The painting region records give their region in logical units (the clipping
    // region record in device units).
    QRegion logicalRegion(const std::vector<IntRect>& rects) const {
        QRegion region;
        for (const IntRect& rc : rects) {
            const QRectF pixels = QRectF(map(QPointF(rc.left, rc.top)), map(QPointF(rc.right, rc.bottom))).normalized();
            const QRect rect = pixelRect(pixels);
            region += rect.intersected(QRect(-1, -1, columns_ + 2, rows_ + 2));
        }
        return region;
    }
    void paintRegion(Op op, const RegionArgs& a) {
        QRegion region = logicalRegion(a.rects);
        if (!spend(static_cast<std::int64_t>(a.rects.size()), region.boundingRect().height())) return;
        if (op == Op::FrameRgn) {
            // The frame is what the region loses when it is eroded by the stroke size.
            const int w = std::clamp(roundedPixel(std::fabs(a.stroke.x * scaleX())), 1, columns_ + 1);
            const int h = std::clamp(roundedPixel(std::fabs(a.stroke.y * scaleY())), 1, rows_ + 1);
            const QRegion inner = region & region.translated(w, 0) & region.translated(-w, 0) & region.translated(0, h) &
                                  region.translated(0, -h);
            region -= inner;
        }
        applyClip();
        painter_.setPen(Qt::NoPen);
        if (op == Op::InvertRgn) {
            painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
            painter_.setBrush(Qt::black);
        } else if (op == Op::FillRgn || op == Op::FrameRgn) {
            const std::uint32_t index = a.brush;
            BrushObject b = s_.brush;
            if (index & kStockFlag) {
                const BrushObject keep = s_.brush;
                selectStock(index & ~kStockFlag);
                b = s_.brush;
                s_.brush = keep;
            } else if (index < objects_.size() && std::holds_alternative<BrushObject>(objects_[index])) {
                b = std::get<BrushObject>(objects_[index]);
            } else {
                return;
            }
            painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
            setBrushForFill(b);
        } else {
            if (!prepare(s_.rop2)) return;
            setBrushForFill(s_.brush);
        }
        QPainterPath path;
        path.addRegion(region);
        painter_.drawPath(path);
    }

    // ---- bitmaps ----
    void blit(Op op, const BlitArgs& a) {
        if (inPath_) return;
        const QPointF p0 = map(QPointF(a.x, a.y));
        const QPointF p1 = map(QPointF(static_cast<double>(a.x) + a.width, static_cast<double>(a.y) + a.height));
        const QRectF dest = QRectF(p0, p1).normalized();
        const QRectF visible = dest.intersected(QRectF(0, 0, columns_, rows_));
        if (visible.isEmpty()) return;
        if (!spend(4, 1 + static_cast<std::int64_t>(visible.width() * visible.height() / 16))) return;
        applyClip();
        painter_.setPen(Qt::NoPen);
        const std::uint32_t rop = a.rop;
        const QRectF snapped(QPointF(std::round(dest.left()), std::round(dest.top())),
                             QPointF(std::round(dest.right()), std::round(dest.bottom())));
        if (!a.bitmap) {
            switch (rop >> 16) {
            case kRop3Pattern: painter_.setCompositionMode(QPainter::CompositionMode_SourceOver); setBrushForFill(s_.brush); break;
            case kRop3PatternXorDest: painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination); setBrushForFill(s_.brush); break;
            case kRop3NotDest: painter_.setCompositionMode(QPainter::RasterOp_NotDestination); painter_.setBrush(Qt::black); break;
            case kRop3Black: painter_.setCompositionMode(QPainter::CompositionMode_SourceOver); painter_.setBrush(Qt::black); break;
            case kRop3White: painter_.setCompositionMode(QPainter::CompositionMode_SourceOver); painter_.setBrush(Qt::white); break;
            default: return;
            }
            painter_.drawRect(snapped);
            return;
        }
        // The blend and transparent blits carry other things in the raster operation's place;
        // a masked blit's foreground operation is in its low three bytes.
        const std::uint32_t sourceRop = op == Op::AlphaBlend || op == Op::TransparentBlt ? kSrcCopy : rop & 0xFFFFFF;
        const std::optional<QPainter::CompositionMode> mode = sourceRopMode(sourceRop);
        if (!mode && (sourceRop >> 16) == kRop3Dest) return;  // the destination left as it is
        painter_.setCompositionMode(mode.value_or(QPainter::CompositionMode_SourceOver));
        const Raster& bitmap = *a.bitmap;
        double sx = a.sourceX;
        double sy = a.sourceY;
        const double sw = a.sourceWidth;
        const double sh = a.sourceHeight;
        const bool fromBottom = (op == Op::StretchDiBits || op == Op::SetDiBitsToDevice) && a.bottomUp;
        if (fromBottom) sy = bitmap.height() - (sy + sh);
        QImage image = op == Op::AlphaBlend && ((rop >> 24) & kAcSrcAlpha) != 0 && bitmap.format() == PixelFormat::Masked32 &&
                               bitmap.layout().masks == kMasks888
                           ? premultipliedOf(bitmap)
                           : imageOf(bitmap);
        if (op == Op::TransparentBlt) image = withTransparentColour(image, colorOf(rop & kColorRefMask));
        if (op == Op::MaskBlt && a.mask) image = masked(image, *a.mask);
        const bool mirrorX = (p1.x() < p0.x()) != (sw < 0);
        const bool mirrorY = (p1.y() < p0.y()) != (sh < 0);
        QRectF source = QRectF(QPointF(sx, sy), QSizeF(sw, sh)).normalized();
        if (mirrorX || mirrorY) {
            image = image.mirrored(mirrorX, mirrorY);
            if (mirrorX) source.moveLeft(image.width() - source.right());
            if (mirrorY) source.moveTop(image.height() - source.bottom());
        }
        if (op == Op::AlphaBlend) painter_.setOpacity(((rop >> 16) & 0xFF) / 255.0);
        painter_.drawImage(snapped, image, source);
        painter_.setOpacity(1);
    }
    // A 32-bit bitmap with per-pixel alpha: its words are blue, green, red and alpha bytes,
    // premultiplied, as QImage's premultiplied format holds them; a channel above its
    // alpha is held to it.
    static QImage premultipliedOf(const Raster& bitmap) {
        QImage image(bitmap.width(), bitmap.height(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < bitmap.height(); ++y) {
            const std::uint8_t* in = bitmap.constScanLine(y);
            QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < bitmap.width(); ++x, in += 4) {
                const int a = in[3];
                out[x] = qRgba(std::min<int>(in[2], a), std::min<int>(in[1], a), std::min<int>(in[0], a), a);
            }
        }
        return image;
    }
    static QImage withTransparentColour(const QImage& image, QColor transparent) {
        QImage out = image.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = transparent.rgb();
        for (int y = 0; y < out.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x)
                if ((row[x] | 0xFF000000u) == key) row[x] = 0;
        }
        return out;
    }
    // Where the monochrome mask is dark the destination stays.
    static QImage masked(const QImage& image, const Raster& mask) {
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
            for (int x = 0; x < out.width(); ++x)
                if (x >= width || maskRow[static_cast<std::size_t>(3 * x)] + maskRow[static_cast<std::size_t>(3 * x + 1)] + maskRow[static_cast<std::size_t>(3 * x + 2)] < 384)
                    row[x] = 0;
        }
        return out;
    }
    // The source rectangle onto the parallelogram of three destination corners.
    void parallelogramBlit(const ParallelogramBlitArgs& a) {
        if (inPath_ || !a.bitmap || a.sourceWidth == 0 || a.sourceHeight == 0) return;
        const QPointF p0 = map(a.corners[0]);
        const QPointF p1 = map(a.corners[1]);
        const QPointF p2 = map(a.corners[2]);
        const double sx = a.sourceX;
        const double sy = a.sourceY;
        const double sw = a.sourceWidth;
        const double sh = a.sourceHeight;
        const QTransform t((p1.x() - p0.x()) / sw, (p1.y() - p0.y()) / sw, (p2.x() - p0.x()) / sh, (p2.y() - p0.y()) / sh, 0, 0);
        const QTransform place = QTransform::fromTranslate(-sx, -sy) * t * QTransform::fromTranslate(p0.x(), p0.y());
        const QRectF area = place.mapRect(QRectF(sx, sy, sw, sh)).intersected(QRectF(0, 0, columns_, rows_));
        if (area.isEmpty() || !spend(4, 1 + static_cast<std::int64_t>(area.width() * area.height() / 16))) return;
        QImage image = imageOf(*a.bitmap);
        if (a.mask) image = masked(image, *a.mask);
        applyClip();
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter_.setTransform(place);
        painter_.drawImage(QRectF(sx, sy, sw, sh), image, QRectF(sx, sy, sw, sh));
        painter_.resetTransform();
    }
    // Rectangles shaded from one corner's colour to the other's, or triangles shaded
    // between their three corners' colours.
    void gradient(const GradientArgs& g) {
        if (inPath_ || !prepare(kRop2CopyPen)) return;
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter_.setPen(Qt::NoPen);
        const std::size_t perShape = g.mode == kGradientTriangle ? 3 : 2;
        for (std::size_t at = 0; at + perShape <= g.indices.size(); at += perShape) {
            if (perShape == 2) {
                const GradientVertex& a = g.vertices[g.indices[at]];
                const GradientVertex& b = g.vertices[g.indices[at + 1]];
                const QRectF rect = QRectF(map(a.point), map(b.point)).normalized();
                const QRectF visible = rect.intersected(QRectF(0, 0, columns_, rows_));
                if (visible.isEmpty()) continue;
                if (!spend(2, 1 + static_cast<std::int64_t>(visible.width() * visible.height() / 16))) return;
                const bool horizontal = g.mode == kGradientRectH;
                const QPointF from = map(a.point);
                const QPointF to = map(b.point);
                QLinearGradient shade(horizontal ? QPointF(from.x(), 0) : QPointF(0, from.y()),
                                      horizontal ? QPointF(to.x(), 0) : QPointF(0, to.y()));
                shade.setColorAt(0, colorOf(a.color));
                shade.setColorAt(1, colorOf(b.color));
                painter_.setBrush(shade);
                painter_.drawRect(rect);
            } else {
                triangle(g, at);
                if (exhausted_) return;
            }
        }
    }
    void triangle(const GradientArgs& g, std::size_t at) {
        QPointF p[3];
        QColor c[3];
        for (std::size_t i = 0; i < 3; ++i) {
            const GradientVertex& vertex = g.vertices[g.indices[at + i]];
            p[i] = map(vertex.point);
            c[i] = colorOf(vertex.color);
        }
        const QRect box = QRectF(QPointF(std::min({p[0].x(), p[1].x(), p[2].x()}), std::min({p[0].y(), p[1].y(), p[2].y()})),
                                 QPointF(std::max({p[0].x(), p[1].x(), p[2].x()}), std::max({p[0].y(), p[1].y(), p[2].y()})))
                              .toAlignedRect()
                              .intersected(QRect(0, 0, columns_, rows_));
        const double area = (p[1].x() - p[0].x()) * (p[2].y() - p[0].y()) - (p[2].x() - p[0].x()) * (p[1].y() - p[0].y());
        if (box.isEmpty() || area == 0) return;
        if (!spend(3, 1 + static_cast<std::int64_t>(box.width()) * box.height() / 4)) return;
        QImage shade(box.size(), QImage::Format_ARGB32);
        for (int y = 0; y < box.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(shade.scanLine(y));
            const double py = box.top() + y + 0.5;
            for (int x = 0; x < box.width(); ++x) {
                const double px = box.left() + x + 0.5;
                const double w1 = ((px - p[0].x()) * (p[2].y() - p[0].y()) - (p[2].x() - p[0].x()) * (py - p[0].y())) / area;
                const double w2 = ((p[1].x() - p[0].x()) * (py - p[0].y()) - (px - p[0].x()) * (p[1].y() - p[0].y())) / area;
                const double w0 = 1 - w1 - w2;
                if (w0 < 0 || w1 < 0 || w2 < 0) {
                    row[x] = 0;
                    continue;
                }
                auto mix = [&](int (QColor::*channel)() const) {
                    return std::clamp(static_cast<int>(w0 * (c[0].*channel)() + w1 * (c[1].*channel)() + w2 * (c[2].*channel)() + 0.5), 0, 255);
                };
                row[x] = qRgb(mix(&QColor::red), mix(&QColor::green), mix(&QColor::blue));
            }
        }
        painter_.drawImage(box.topLeft(), shade);
    }

    // ---- text ----
    QFont fontFor(double heightPixels) {
        const FontObject& f = s_.font;
        QFont font(f.face.isEmpty() ? QStringLiteral("Liberation Sans") : f.face);
        font.setStyleStrategy(QFont::PreferAntialias);
        font.setPointSizeF(std::max(0.5, heightPixels * 72.0 / target_.logicalDpiY()));
        font.setWeight(f.weight <= 0 ? QFont::Normal : static_cast<QFont::Weight>(std::clamp(f.weight, 1, 1000)));
        font.setItalic(f.italic);
        font.setUnderline(f.underline);
        font.setStrikeOut(f.strikeOut);
        return font;
    }
    void text(const TextArgs& r) {
        if (!setup_.drawText || inPath_ || r.text.empty()) return;
        const std::uint32_t options = r.options;
        if (options & kEtoGlyphIndex) return;  // glyph numbers of a font we may not have
        if (!spend(static_cast<std::int64_t>(r.text.size()), kGlyphWork * static_cast<std::int64_t>(r.text.size()))) return;
        const bool updateCp = (s_.textAlign & kTaUpdateCp) != 0;
        const QPointF reference = updateCp ? s_.position : QPointF(r.reference.x, r.reference.y);
        const QPointF origin = map(reference);
        const double heightPixels = s_.font.height == 0 ? std::fabs(12 * setup_.deviceToTarget.m22()) : std::fabs(s_.font.height * scaleY());
        if (!std::isfinite(heightPixels) || heightPixels > 20000 || heightPixels < 0.5) return;

        QFont font = fontFor(heightPixels);
        if (s_.font.height > 0) {  // a cell height: ascent plus descent
            const QFontMetricsF metrics(font, &target_);
            if (metrics.height() > 0) font = fontFor(heightPixels * heightPixels / metrics.height());
        }
        if (s_.font.width != 0) {
            const QFontMetricsF metrics(font, &target_);
            const double natural = metrics.averageCharWidth();
            if (natural > 0)
                font.setStretch(std::clamp(roundedPixel(std::fabs(s_.font.width * scaleX()) / natural * 100), 1, 4000));
        }
        const QFontMetricsF metrics(font, &target_);
        const QString string = QString::fromUtf16(r.text.data(), static_cast<qsizetype>(r.text.size()));

        // Advances in target pixels: the record's own when it has them.
        std::vector<double> advances;
        const bool pairs = (options & kEtoPdy) != 0;
        const std::size_t step = pairs ? 2 : 1;
        if (r.dx.size() >= r.text.size() * step) {
            for (std::size_t i = 0; i < r.text.size(); ++i) advances.push_back(r.dx[i * step] * scaleX());
        } else {
            for (QChar c : string) advances.push_back(metrics.horizontalAdvance(c));
        }
        double width = 0;
        for (double a : advances) width += a;

        double x0 = 0;
        const std::uint32_t horizontal = s_.textAlign & kTaHorizontalMask;
        if (horizontal == kTaCenter) x0 = -width / 2;
        else if (horizontal == kTaRight) x0 = -width;
        double baseline = metrics.ascent();
        const std::uint32_t vertical = s_.textAlign & kTaVerticalMask;
        if (vertical == kTaBaseline) baseline = 0;
        else if (vertical == kTaBottom) baseline = -metrics.descent();

        double angle = -static_cast<double>(s_.font.escapement) / 10.0;  // in tenths of a degree; any 32-bit value
        if (r.graphicsMode == kGmAdvanced) {
            const QTransform t = full();
            angle += std::atan2(t.m12(), t.m11()) * 180 / M_PI;
        }

        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        applyClip();
        const QRectF box = QRectF(map(QPointF(r.box.left, r.box.top)), map(QPointF(r.box.right, r.box.bottom))).normalized();
        if ((options & kEtoOpaque) && !box.isEmpty()) painter_.fillRect(box, colorOf(s_.bkColor));
        if ((options & kEtoClipped) && !box.isEmpty()) painter_.setClipRect(box, s_.hasClip ? Qt::IntersectClip : Qt::ReplaceClip);

        painter_.save();
        painter_.translate(origin);
        painter_.rotate(angle);
        if (s_.bkMode == kBkOpaque)
            painter_.fillRect(QRectF(x0, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()), colorOf(s_.bkColor));
        painter_.setFont(font);
        painter_.setPen(colorOf(s_.textColor));
        if (r.dx.empty()) {
            painter_.drawText(QPointF(x0, baseline), string);
        } else {
            double x = x0;
            for (qsizetype i = 0; i < string.size(); ++i) {
                painter_.drawText(QPointF(x, baseline), QString(string[i]));
                x += advances[static_cast<std::size_t>(i)];
            }
        }
        painter_.restore();
        if (updateCp) {
            const double logicalWidth = scaleX() > 0 ? width / scaleX() : 0;
            s_.position += QPointF(full().m11() < 0 ? -logicalWidth : logicalWidth, 0);
        }
    }

    QImage& target_;
    PlaySetup setup_;
    PlayBudget budget_;
    std::int64_t initialWork_;
    QPainter painter_;
    std::vector<GdiObject> objects_;
    DcState s_;
    std::vector<DcState> saved_;
    QPainterPath path_;
    bool inPath_ = false;
    bool exhausted_ = false;
    int rows_ = 0;
    int columns_ = 0;
};

}  // namespace

PlayResult playRecords(RecordSource& records, QImage& target, const PlaySetup& setup, PlayBudget budget) {
    if (target.isNull() || setup.handleCount == 0) return {};
    Player player(target, setup, budget);
    return player.run(records);
}

}  // namespace formats::metafile
