// The metafile player: typed records onto a QImage with QPainter. This file holds the
// dispatch, lines and shapes, paths and clipping.
//
// Where a graphics device interface differs from QPainter: rectangles, ellipses and the
// arc family leave out their right and bottom pixel (they are drawn one pixel smaller),
// pens have round caps and joins by default, and thin pens draw fixed dash patterns.

#include "formats/metafile/player.h"

#include <algorithm>
#include <cmath>

#include <QPainterPathStroker>

#include "formats/metafile/gdi.h"
#include "formats/metafile/player_internal.h"

namespace formats::metafile {
namespace {

// The binary raster operations (the one that draws nothing aside) as composition modes.
QPainter::CompositionMode rop2Mode(int rop2) {
    // Copy-pen and any unlisted value end in plain source-over painting. kRop2Nop would end there
    // too, so both callers return on it before they ask for a mode.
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

// Normalized, so a box given with its right edge left of its left edge still yields a positive
// width.
QRectF logicalRect(const IntRect& box) { return QRectF(QPointF(box.left, box.top), QPointF(box.right, box.bottom)).normalized(); }

// The offset from the centre is divided by the radii, which turns the ellipse into a unit circle,
// so the point need not lie on the curve. Y is negated because Qt angles grow counter-clockwise
// while y grows downwards. In a box from (0, 0) to (200, 100), the point (200, 50) gives 0 degrees
// and (100, 0) gives 90. The tiny lower bound on the radii keeps an empty box from dividing by
// zero.
double ellipseAngle(const QRectF& rect, QPointF p) {
    const QPointF c = rect.center();
    const double rx = std::max(rect.width() / 2, 1e-9);
    const double ry = std::max(rect.height() / 2, 1e-9);
    return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / M_PI;
}

}  // namespace

// The painter is opened on the image here and closed at the end of run(), so the image must
// outlive the player and a player is good for one run.
Player::Player(QImage& target, const PlaySetup& setup, PlayBudget budget)
    : target_(target),
      setup_(setup),
      meter_(budget, target.width(), target.height()),
      painter_(&target),
      objects_(setup.handleCount) {
    // Without antialiasing a pixel is either painted whole or left alone, which suits the raster
    // operations and the whole-pixel shrinking in shapeRect().
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    s_.viewportOrg = QPointF(setup.viewportOrigin.x, setup.viewportOrigin.y);
    s_.viewportExt = QPointF(setup.viewportExtent.x, setup.viewportExtent.y);
    rows_ = target.height();
    columns_ = target.width();
}

PlayResult Player::run(RecordSource& records) {
    const PlayResult result = playUntilSpent<Record>(
        records, meter_, [](const Record& r) { return r.op == Op::Eof; }, [this](const Record& r) { play(r); });
    // Ended before returning, so that the caller can read the image or open another painter on it
    // at once; Qt allows one active painter per image.
    painter_.end();
    return result;
}

// ---- dispatch ----
void Player::play(const Record& r) {
    // The argument type picks the overload. Several operations share one type, so each overload
    // tests the operation again, and a pairing it does not expect is ignored.
    std::visit([&](const auto& args) { play(r.op, args); }, r.args);
}

void Player::play(Op op, std::monostate) {
    switch (op) {
    case Op::SaveDc: saved_.save(s_); break;
    case Op::BeginPath:
        // Starting a bracket throws away whatever path was left. Until it ends, figures gather in
        // path_ already mapped to target pixels, so a later change of mapping does not move them.
        path_ = QPainterPath();
        inPath_ = true;
        path_.moveTo(map(s_.position));
        break;
    // The path itself is kept: filling, stroking, widening and clip selection work on a finished
    // path and do nothing while the bracket is open.
    case Op::EndPath: inPath_ = false; break;
    case Op::CloseFigure:
        if (inPath_) path_.closeSubpath();
        break;
    case Op::AbortPath:
        path_ = QPainterPath();
        inPath_ = false;
        break;
    case Op::FillPath:
    case Op::StrokePath:
    case Op::StrokeAndFillPath: usePath(op); break;
    case Op::WidenPath:
        if (!inPath_) {
            // The outline of the stroked path replaces the path and stays in path_, so a later
            // fill paints the area the pen would have covered. The path is in target pixels, and
            // pen() must be as well.
            QPainterPathStroker stroker(pen());
            path_ = stroker.createStroke(path_);
        }
        break;
    default: break;
    }
}

void Player::play(Op op, const PointArgs& a) {
    // A record that only changes the state is finished here; the switch sees just the ones
    // applyToState turns down.
    if (applyToState(s_, setup_, op, a)) return;
    const QPointF p(a.point.x, a.point.y);
    switch (op) {
    case Op::MoveTo:
        s_.position = p;
        if (inPath_) path_.moveTo(map(s_.position));
        break;
    case Op::LineTo: lineTo(p); break;
    case Op::OffsetClipRgn: {
        // An offset is a direction, not a place, so only the linear part of the transform is used
        // and its translation left out. With a scale of 2 and a translation of (10, 10), an offset
        // of (3, 4) moves the clip by (6, 8). With no clip there is nothing to move.
        const QTransform t = full();
        if (s_.hasClip)
            s_.clip.translate(QPoint(roundedPixel(a.point.x * t.m11() + a.point.y * t.m21()),
                                     roundedPixel(a.point.x * t.m12() + a.point.y * t.m22())));
        break;
    }
    default: break;
    }
}

void Player::play(Op op, const ValueArgs& a) {
    if (applyToState(s_, setup_, op, a)) return;
    if (op == Op::RestoreDc) {
        // A level that cannot be restored leaves the current state as it is. A successful restore
        // also closes an open path bracket, though the figures gathered so far stay in path_.
        if (std::optional<DcState> restored = saved_.restore(a.value)) {
            s_ = std::move(*restored);
            inPath_ = false;
        }
    } else if (op == Op::SelectClipPath && !inPath_) {
        // The fill rule that counts is the one in force now, not the one at the time the path was
        // built. Selecting uses the path up.
        path_.setFillRule(fillRule());
        selectRegion(regionOf(path_), a.value);
        path_ = QPainterPath();
    }
}

void Player::play(Op op, const ObjectArgs& a) {
    switch (op) {
    case Op::SelectObject: objects_.select(a.index, s_); break;
    case Op::DeleteObject: objects_.remove(a.index); break;
    case Op::CreateNullObject: objects_.store(a.index, std::monostate{}); break;
    default: break;
    }
}

void Player::play(Op op, const ScaleArgs& a) { applyToState(s_, setup_, op, a); }
void Player::play(Op op, const TransformArgs& a) { applyToState(s_, op, a); }
void Player::play(Op op, const PenArgs& a) {
    if (op == Op::CreatePen || op == Op::ExtCreatePen) objects_.store(a.index, penOf(op, a));
}
void Player::play(Op op, const BrushArgs& a) {
    if (op == Op::CreateBrush) objects_.store(a.index, brushOf(a));
}
void Player::play(Op op, const PatternBrushArgs& a) {
    if (op == Op::CreateDibPatternBrush || op == Op::CreateMonoBrush) objects_.store(a.index, patternBrushOf(op, a));
}
void Player::play(Op op, const FontArgs& a) {
    if (op == Op::CreateFont) objects_.store(a.index, fontOf(a));
}

void Player::play(Op op, const PixelArgs& a) {
    if (op == Op::SetPixel) setPixel(a);
}
void Player::play(Op op, const BoxArgs& a) {
    switch (op) {
    case Op::Rectangle:
    // The empty corner is a placeholder: boxShape reads it for rounded rectangles alone.
    case Op::Ellipse: boxShape(op, a.box, {}); break;
    case Op::IntersectClipRect:
    case Op::ExcludeClipRect: clipRect(op, a.box); break;
    default: break;
    }
}
void Player::play(Op op, const RoundRectArgs& a) {
    if (op == Op::RoundRect) boxShape(op, a.box, a.corner);
}
void Player::play(Op op, const ArcArgs& a) {
    if (op == Op::Arc || op == Op::ArcTo || op == Op::Chord || op == Op::Pie) arc(op, a);
}
void Player::play(Op op, const AngleArcArgs& a) {
    if (op == Op::AngleArc) angleArc(a);
}
void Player::play(Op op, const PolyArgs& a) {
    switch (op) {
    case Op::Polygon:
    case Op::Polyline:
    case Op::PolyPolygon:
    case Op::PolyPolyline: polys(op, a); break;
    case Op::PolylineTo: polylineTo(a.points); break;
    case Op::PolyBezier:
    case Op::PolyBezierTo: bezier(op, a.points); break;
    default: break;
    }
}
void Player::play(Op op, const PolyDrawArgs& a) {
    if (op == Op::PolyDraw) polyDraw(a);
}
void Player::play(Op op, const RegionArgs& a) {
    if (op == Op::FillRgn || op == Op::FrameRgn || op == Op::PaintRgn || op == Op::InvertRgn) paintRegion(op, a);
}
void Player::play(Op op, const ClipRegionArgs& a) {
    if (op != Op::ExtSelectClipRgn) return;
    // No region and a region without rectangles differ: in copy mode the first removes the clip,
    // while the second clips everything away.
    selectRegion(a.hasRegion ? (a.logicalUnits ? logicalRegion(a.rects) : regionOf(a.rects)) : std::optional<QRegion>{}, a.mode);
}
void Player::play(Op op, const BlitArgs& a) {
    switch (op) {
    case Op::BitBlt:
    case Op::StretchBlt:
    case Op::StretchDiBits:
    case Op::SetDiBitsToDevice:
    case Op::AlphaBlend:
    case Op::TransparentBlt:
    case Op::MaskBlt: blit(op, a); break;
    default: break;
    }
}
void Player::play(Op op, const ParallelogramBlitArgs& a) {
    if (op == Op::PlgBlt) parallelogramBlit(a);
}
void Player::play(Op op, const GradientArgs& a) {
    if (op == Op::GradientFill) gradient(a);
}
void Player::play(Op op, const TextArgs& a) {
    if (op == Op::ExtTextOut) text(a);
}

// ---- mapping ----
QPointF Player::map(QPointF p) const {
    // Clamping happens after the mapping, in target pixels. mapped() skips it and leaves that to
    // clampedPath() in fillAndStroke().
    const QPointF q = full().map(p);
    return {clampCoordinate(q.x()), clampCoordinate(q.y())};
}
double Player::scaleX() const {
    // The length of a logical unit step in x once mapped. It stays right under rotation (m11 = 0
    // and m12 = 2 give 2), and the sign of a mirrored axis is lost.
    const QTransform t = full();
    return std::hypot(t.m11(), t.m12());
}
double Player::scaleY() const {
    const QTransform t = full();
    return std::hypot(t.m21(), t.m22());
}
double Player::scale() const {
    // One factor for both axes, the root of the area scale: 2 across and 8 down give 4. The
    // absolute value is needed since a mirroring transform has a negative determinant.
    const QTransform t = full();
    return std::sqrt(std::fabs(t.determinant()));
}

// Under a rotating or shearing transform a shape is built in logical units and mapped
// whole; otherwise in target pixels, where the right and bottom edge are left out.
bool Player::rotating() const {
    // A plain mirroring or uneven scaling does not count, since it leaves upright rectangles
    // upright.
    const QTransform t = full();
    return t.m12() != 0 || t.m21() != 0;
}

// ---- drawing state ----
void Player::applyClip() {
    // The painter keeps its clip between records, so the absence of one has to be set as well;
    // otherwise the region of an earlier record would go on cutting.
    if (s_.hasClip)
        painter_.setClipRegion(s_.clip);
    else
        painter_.setClipping(false);
}

// The clip is applied anew each time because clip records change s_.clip without touching the
// painter. Drawing code must come through here before it paints.
void Player::usePainter(const PainterState& state) {
    painterState_.set(painter_, state);
    applyClip();
}

PainterState Player::shapeState(QPainter::CompositionMode mode, const QPen& pen, const QBrush& brush) const {
    PainterState state;
    state.composition = mode;
    state.pen = pen;
    state.brush = brush;
    // Qt uses the background mode and colour for the gaps in hatched brushes and dashed pens, so
    // they go along with every shape.
    state.backgroundMode = s_.bkMode == kBkOpaque ? Qt::OpaqueMode : Qt::TransparentMode;
    state.background = colorOf(s_.bkColor);
    return state;
}

// A rectangle of logical corners as target pixels, one pixel smaller on the right and
// bottom as the interface draws it, and shrunk inside an inside-frame pen.
QRectF Player::shapeRect(const IntRect& box) const {
    // At a scale of 1, a box from 10 to 20 becomes 9 wide, so a one-pixel outline covers pixels 10
    // to 19. The lower bound of zero keeps a box under one pixel from turning inside out. An
    // inside-frame pen of width 4 then moves each edge in by 2, half the pen, so that the stroke
    // stays within the box.
    QRectF rect = QRectF(map(QPointF(box.left, box.top)), map(QPointF(box.right, box.bottom))).normalized();
    rect.setWidth(std::max(0.0, rect.width() - 1));
    rect.setHeight(std::max(0.0, rect.height() - 1));
    if ((s_.pen.style & kPsStyleMask) == kPsInsideFrame && s_.pen.width > 1) {
        const double half = std::floor(s_.pen.width * scale() / 2);
        rect.adjust(half, half, -half, -half);
    }
    return rect;
}

// The common end of the outline shapes. Inside a bracket the path is only gathered and costs its
// points; the fill and stroke work is charged when the finished path comes back through usePath().
void Player::fillAndStroke(const QPainterPath& unclamped, bool fill, bool stroke) {
    const QPainterPath path = clampedPath(unclamped);
    if (inPath_) {
        if (!meter_.spend(path.elementCount(), 0)) return;
        path_.addPath(path);
        return;
    }
    const QPen strokePen = stroke ? pen() : QPen(Qt::NoPen);
    std::int64_t work = fill ? meter_.fillWork(path) : 0;
    // The style is tested rather than the stroke flag, because the selected pen may itself be one
    // that draws nothing.
    if (strokePen.style() != Qt::NoPen) work += meter_.strokeWork(path, strokePen.widthF());
    // The cost is charged before drawing, so a path that is too expensive is never started. A path
    // that paints nothing because of its raster operation is charged as well.
    if (!meter_.spend(path.elementCount(), work) || s_.rop2 == kRop2Nop) return;
    usePainter(shapeState(rop2Mode(s_.rop2), strokePen, fill ? fillBrush(s_.brush) : QBrush(Qt::NoBrush)));
    painter_.drawPath(path);
}

// ---- lines and shapes ----
QPolygonF Player::mapped(const std::vector<Point>& points, std::size_t from, std::size_t count) const {
    QPolygonF polygon;
    polygon.reserve(static_cast<qsizetype>(count));
    const QTransform t = full();
    for (std::size_t i = from; i < from + count; ++i) polygon << t.map(QPointF(points[i].x, points[i].y));
    return polygon;
}

void Player::lineTo(QPointF to) {
    // The start is read before the position moves on. The position itself stays in logical units,
    // so a later change of mapping applies to it.
    const QPointF from = map(s_.position);
    s_.position = to;
    if (inPath_) {
        // Added straight to path_, so that the line continues the current figure; going through
        // fillAndStroke() would begin a new one.
        path_.lineTo(map(to));
        return;
    }
    QPainterPath path(from);
    path.lineTo(map(to));
    fillAndStroke(path, false, true);
}

void Player::polys(Op op, const PolyArgs& a) {
    const std::vector<Point>& points = a.points;
    const bool closed = op == Op::Polygon || op == Op::PolyPolygon;
    std::vector<std::uint32_t> counts = a.figureSizes;
    // The single-figure records take all their points as one figure, whatever figureSizes holds.
    if (op == Op::Polygon || op == Op::Polyline) counts = {static_cast<std::uint32_t>(points.size())};
    QPainterPath path;
    path.setFillRule(fillRule());
    std::size_t at = 0;
    for (std::uint32_t count : counts) {
        // A figure larger than the points left drops the whole record, earlier figures included,
        // since nothing has been drawn yet. Subtracting instead of adding keeps the test from
        // wrapping; at never passes the number of points.
        if (count > points.size() - at) return;
        // Figures too short to draw are left out, but their points are still stepped over. With
        // sizes 1 and 3, a poly-polygon skips the first point and draws the next three.
        if (count >= (closed ? 2u : 1u)) {
            QPolygonF polygon = mapped(points, at, count);
            // Qt leaves an added polygon open, so the first point is repeated, and closing the
            // subpath then gives the last corner a join instead of two caps.
            if (closed) polygon << polygon.front();
            path.addPolygon(polygon);
            if (closed) path.closeSubpath();
        }
        at += count;
    }
    fillAndStroke(path, closed, true);
}

void Player::polylineTo(const std::vector<Point>& points) {
    if (points.empty()) return;
    QPainterPath path(map(s_.position));
    for (const Point& p : points) path.lineTo(map(p));
    s_.position = QPointF(points.back().x, points.back().y);
    if (inPath_) {
        // As in lineTo(), the points extend the bracket's current figure instead of starting one
        // of their own.
        for (const Point& p : points) path_.lineTo(map(p));
        return;
    }
    fillAndStroke(path, false, true);
}

void Player::bezier(Op op, const std::vector<Point>& points) {
    const bool to = op == Op::PolyBezierTo;
    const std::size_t first = to ? 0 : 1;
    // A curve that starts with its own point needs 1 + 3n points, one that starts at the current
    // position 3n, with n at least 1: 7 points make two curves for PolyBezier and are refused for
    // PolyBezierTo. The size test comes first because the unsigned subtraction would wrap on an
    // empty list.
    if (points.size() < first || (points.size() - first) % 3 != 0 || points.size() <= first) return;
    QPainterPath path(to ? map(s_.position) : map(points[0]));
    for (std::size_t i = first; i + 2 < points.size(); i += 3)
        path.cubicTo(map(points[i]), map(points[i + 1]), map(points[i + 2]));
    if (to) s_.position = QPointF(points.back().x, points.back().y);
    if (inPath_) {
        // The continuing form is joined to the bracket's figure, while the other brings its own
        // start and so opens a new figure.
        if (to)
            path_.connectPath(path);
        else
            path_.addPath(path);
        return;
    }
    fillAndStroke(path, false, true);
}

void Player::polyDraw(const PolyDrawArgs& a) {
    const std::vector<Point>& points = a.points;
    if (a.types.size() != points.size()) return;
    QPainterPath path(map(s_.position));
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The close flag shares the value with the point type and has to be masked off before
        // comparing.
        const std::uint32_t type = a.types[i] & ~kPtCloseFigure;
        if (type == kPtMoveTo) {
            path.moveTo(map(points[i]));
        } else if (type == kPtLineTo) {
            path.lineTo(map(points[i]));
        } else if (type == kPtBezierTo && i + 2 < points.size()) {
            path.cubicTo(map(points[i]), map(points[i + 1]), map(points[i + 2]));
            // A curve takes three points: two are skipped here and one by the loop. The close flag
            // tested below is therefore that of the curve's last point.
            i += 2;
        } else {
            // An unknown type or a curve short of points drops the record before anything is drawn
            // or the position moves.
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

void Player::boxShape(Op op, const IntRect& box, Point corner) {
    const bool logical = rotating();
    const QRectF rect = logical ? logicalRect(box) : shapeRect(box);
    QPainterPath path;
    if (op == Op::Rectangle) {
        path.addRect(rect);
    } else if (op == Op::Ellipse) {
        path.addEllipse(rect);
    } else {
        // The corner is the full width and height of the rounding ellipse, while Qt wants radii.
        // In target pixels at a scale of 2, a corner of 20 by 10 gives radii of 20 and 10.
        const double w = std::fabs(corner.x * (logical ? 1 : scaleX())) / 2;
        const double h = std::fabs(corner.y * (logical ? 1 : scaleY())) / 2;
        path.addRoundedRect(rect, w, h);
    }
    fillAndStroke(logical ? full().map(path) : path, true, true);
}

void Player::arc(Op op, const ArcArgs& a) {
    const bool logical = rotating();
    const QRectF rect = logical ? logicalRect(a.box) : shapeRect(a.box);
    const QPointF start = logical ? QPointF(a.start.x, a.start.y) : map(a.start);
    const QPointF end = logical ? QPointF(a.end.x, a.end.y) : map(a.end);
    const double a0 = ellipseAngle(rect, start);
    const double a1 = ellipseAngle(rect, end);
    // The direction is that of the logical space; a mapping that flips it flips it.
    bool counterClockwise = s_.arcDirection == kArcCounterClockwise;
    // Only the target-pixel case needs this: a shape built in logical units is mirrored along with
    // its path when it is mapped below.
    if (!logical && full().determinant() < 0) counterClockwise = !counterClockwise;
    // The sweep is measured in the drawing direction and brought above 0 and up to 360, so equal
    // start and end angles give the full ellipse. From 0 to 90 degrees, counter-clockwise sweeps
    // 90 and clockwise 270, which is then negated because Qt takes clockwise as negative.
    double sweep = counterClockwise ? a1 - a0 : a0 - a1;
    while (sweep <= 0) sweep += 360;
    while (sweep > 360) sweep -= 360;
    if (!counterClockwise) sweep = -sweep;
    QPainterPath path;
    // From the centre, arcTo() draws the first radius by itself and closing the figure draws the
    // second.
    if (op == Op::Pie)
        path.moveTo(rect.center());
    else
        path.arcMoveTo(rect, a0);
    if (op == Op::ArcTo) {
        // arcMoveTo() served only to find where the arc starts; the path is begun again at the
        // current position with a line to that point.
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
            // The position is kept in logical units, so an end point in target pixels has to be
            // mapped back. If the transform has no inverse, the old position stays.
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

void Player::angleArc(const AngleArcArgs& a) {
    // Infinite or undefined angles and sweeps beyond a million degrees drop the record, with the
    // position unchanged.
    if (!std::isfinite(a.startDegrees) || !std::isfinite(a.sweepDegrees) || std::fabs(a.sweepDegrees) > 1e6) return;
    // Held as a double, so that doubling it and taking it from the centre cannot overflow an
    // integer.
    const double radius = a.radius;
    const QRectF box(a.center.x - radius, a.center.y - radius, 2 * radius, 2 * radius);
    // Logical angles turn counter-clockwise with y up; built in logical space, then mapped.
    QPainterPath logical(s_.position);
    // A scratch path that finds the start of the arc, so that the real one can draw a line there
    // instead of jumping.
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

void Player::setPixel(const PixelArgs& a) {
    if (inPath_ || !meter_.spend(1, 1)) return;
    // A default painter state, so the selected pen, brush and raster operation play no part; the
    // clip still applies.
    usePainter(PainterState{});
    const QPointF p = map(a.point);
    // Rounding down picks the pixel that holds the point: (3.7, 2.2) paints pixel (3, 2).
    painter_.fillRect(QRectF(std::floor(p.x()), std::floor(p.y()), 1, 1), colorOf(a.color));
}

// ---- paths ----
void Player::usePath(Op op) {
    if (inPath_) return;
    QPainterPath path = path_;
    // Drawing uses the path up, so a second stroke right after the first finds nothing. The
    // bracket is closed at this point, which makes fillAndStroke() paint instead of gather.
    path_ = QPainterPath();
    path.setFillRule(fillRule());
    fillAndStroke(path, op != Op::StrokePath, op != Op::FillPath);
}

// ---- clipping ----
QRegion Player::regionOf(const std::vector<IntRect>& deviceRects) const {
    QRegion region;
    for (const IntRect& rc : deviceRects) {
        // These rectangles are in device units, so only the last step of the mapping applies, not
        // the window and viewport.
        const QRectF pixels = setup_.deviceToTarget.mapRect(QRectF(QPointF(rc.left, rc.top), QPointF(rc.right, rc.bottom)));
        // Cutting to the target plus one pixel all round keeps far-off rectangles from carrying
        // huge coordinates into the region. A target 100 pixels wide keeps columns -1 to 100.
        region += pixelRect(pixels).intersected(QRect(-1, -1, columns_ + 2, rows_ + 2));
    }
    return region;
}

QRegion Player::regionOf(const QPainterPath& unclamped) {
    const QPainterPath path = clampedPath(unclamped);
    // Out of budget, the region is empty rather than absent, so selecting it in copy mode hides
    // all later drawing.
    if (!meter_.spend(path.elementCount(), meter_.fillWork(path))) return {};
    // An image, not a bitmap: bitmaps are pixmaps, which need a GUI application, and
    // the player must work without one (text aside).
    QImage mask(columns_, rows_, QImage::Format_Grayscale8);
    // A new QImage holds undefined pixels, so the mask has to be blackened before the path is
    // painted white.
    mask.fill(0);
    QPainter maskPainter(&mask);
    maskPainter.setPen(Qt::NoPen);
    maskPainter.setBrush(Qt::white);
    maskPainter.drawPath(path);
    maskPainter.end();
    return regionOfMask(mask);
}

void Player::selectRegion(std::optional<QRegion> region, int mode) {
    // Having no clip counts as the whole target when regions are combined, so taking a rectangle
    // out of an unclipped state leaves the rest of the target visible.
    const QRegion current = s_.hasClip ? s_.clip : targetRegion();
    if (mode == kRgnCopy) {
        s_.hasClip = region.has_value();
        s_.clip = region.value_or(QRegion());
        return;
    }
    // Beyond copy mode, a missing region or an unknown mode leaves the clip and its flag as they
    // were.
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

void Player::clipRect(Op op, const IntRect& box) {
    // Normalized because a mapping with y pointing up swaps top and bottom.
    const QRectF pixels = QRectF(map(QPointF(box.left, box.top)), map(QPointF(box.right, box.bottom))).normalized();
    const QRect rect = pixelRect(pixels);
    const QRegion region(rect.intersected(QRect(-1, -1, columns_ + 2, rows_ + 2)));
    selectRegion(region, op == Op::IntersectClipRect ? kRgnAnd : kRgnDiff);
}

// The painting region records give their region in logical units (the clipping
// region record in device units).
QRegion Player::logicalRegion(const std::vector<IntRect>& rects) const {
    QRegion region;
    for (const IntRect& rc : rects) {
        const QRectF pixels = QRectF(map(QPointF(rc.left, rc.top)), map(QPointF(rc.right, rc.bottom))).normalized();
        const QRect rect = pixelRect(pixels);
        // Adding is a union, so overlapping rectangles count once and a later inversion does not
        // undo itself there.
        region += rect.intersected(QRect(-1, -1, columns_ + 2, rows_ + 2));
    }
    return region;
}

void Player::paintRegion(Op op, const RegionArgs& a) {
    QRegion region = logicalRegion(a.rects);
    if (!meter_.spend(static_cast<std::int64_t>(a.rects.size()), region.boundingRect().height())) return;
    if (op == Op::FrameRgn) {
        // The frame is what the region loses when it is eroded by the stroke size.
        const int w = std::clamp(roundedPixel(std::fabs(a.stroke.x * scaleX())), 1, columns_ + 1);
        const int h = std::clamp(roundedPixel(std::fabs(a.stroke.y * scaleY())), 1, rows_ + 1);
        // A pixel survives if its neighbours at the stroke's distance on all four sides are in the
        // region too. With w = 1, columns 0 to 9 erode to 1 to 8, which leaves columns 0 and 9 as
        // the frame.
        const QRegion inner =
            region & region.translated(w, 0) & region.translated(-w, 0) & region.translated(0, h) & region.translated(0, -h);
        region -= inner;
    }
    if (op == Op::InvertRgn) {
        PainterState invert;
        invert.composition = QPainter::RasterOp_NotDestination;
        // The colour has no effect on an inversion, but without a brush the path would cover no
        // pixels.
        invert.brush = Qt::black;
        usePainter(invert);
    } else if (op == Op::FillRgn || op == Op::FrameRgn) {
        // Filling and framing name their own brush and ignore the binary raster operation;
        // painting uses the selected brush and obeys it. An index that gives no brush draws
        // nothing.
        const std::optional<BrushObject> b = objects_.brush(a.brush, s_);
        if (!b) return;
        usePainter(shapeState(QPainter::CompositionMode_SourceOver, Qt::NoPen, fillBrush(*b)));
    } else {
        if (s_.rop2 == kRop2Nop) return;
        usePainter(shapeState(rop2Mode(s_.rop2), Qt::NoPen, fillBrush(s_.brush)));
    }
    QPainterPath path;
    path.addRegion(region);
    painter_.drawPath(path);
}

PlayResult playRecords(RecordSource& records, QImage& target, const PlaySetup& setup, PlayBudget budget) {
    // Tested before the player is built, because its constructor already opens a painter on the
    // image. The result then reports no records and no cut.
    if (target.isNull() || setup.handleCount == 0) return {};
    Player player(target, setup, budget);
    return player.run(records);
}

}  // namespace formats::metafile
