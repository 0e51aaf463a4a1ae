#pragma once

// Inside the player: the one class that plays records onto a QImage. Its parts live in
// files of their own: dispatch, shapes, paths and clipping in player.cpp, bitmaps and
// gradients in player_bitmaps.cpp, text (the one part that needs fonts, and so a
// QGuiApplication) in player_text.cpp; the state, the objects, the cost model and the
// image helpers it uses in device_context, gdi_objects, play_cost and image_helpers.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>

#include "formats/metafile/device_context.h"
#include "formats/metafile/gdi_objects.h"
#include "formats/metafile/image_helpers.h"
#include "formats/metafile/painter_state.h"
#include "formats/metafile/play_cost.h"
#include "formats/metafile/player.h"
#include "formats/metafile/record.h"

namespace formats::metafile {

// Geometry is mapped to target pixels here (world transform, then the window-to-viewport
// mapping of the mode, then the device-to-target scaling) and drawn with an identity
// painter transform, so that clipping, paths and pen widths all live in one space, as the
// device space of a graphics device interface does.
class Player {
public:
    Player(QImage& target, const PlaySetup& setup, PlayBudget budget);
    PlayResult run(RecordSource& records);

private:
    // Dispatch: each kind of arguments has its handler, which picks the operation; an
    // operation that came with arguments of another kind draws nothing.
    void play(const Record& r);
    void play(Op op, std::monostate);
    void play(Op op, const PointArgs& a);
    void play(Op op, const ValueArgs& a);
    void play(Op op, const ObjectArgs& a);
    void play(Op op, const ScaleArgs& a);
    void play(Op op, const PixelArgs& a);
    void play(Op op, const BoxArgs& a);
    void play(Op op, const RoundRectArgs& a);
    void play(Op op, const ArcArgs& a);
    void play(Op op, const AngleArcArgs& a);
    void play(Op op, const TransformArgs& a);
    void play(Op op, const PenArgs& a);
    void play(Op op, const BrushArgs& a);
    void play(Op op, const PatternBrushArgs& a);
    void play(Op op, const FontArgs& a);
    void play(Op op, const TextArgs& a);
    void play(Op op, const PolyArgs& a);
    void play(Op op, const PolyDrawArgs& a);
    void play(Op op, const RegionArgs& a);
    void play(Op op, const ClipRegionArgs& a);
    void play(Op op, const BlitArgs& a);
    void play(Op op, const ParallelogramBlitArgs& a);
    void play(Op op, const GradientArgs& a);

    // Mapping of logical units to target pixels.
    QTransform full() const { return fullTransform(s_, setup_); }
    QPointF map(QPointF p) const;
    QPointF map(Point p) const { return map(QPointF(p.x, p.y)); }
    double scaleX() const;
    double scaleY() const;
    double scale() const;
    // Under a rotating or shearing transform a shape is built in logical units and mapped
    // whole; otherwise in target pixels, where the right and bottom edge are left out.
    bool rotating() const;

    // Drawing state: each drawing record sets the whole painter from the device context
    // through usePainter (the state, then the clip), so none inherits another's settings.
    void applyClip();
    void usePainter(const PainterState& state);
    // A state with the DC's background mode and colour, for hatches and dashed pens.
    PainterState shapeState(QPainter::CompositionMode mode, const QPen& pen, const QBrush& brush) const;
    QPen pen() const { return qtPen(s_.pen, scale()); }
    QBrush fillBrush(const BrushObject& b) const { return qtBrush(b, s_.textColor, s_.bkColor); }
    Qt::FillRule fillRule() const { return s_.polyFillMode == kFillAlternate ? Qt::OddEvenFill : Qt::WindingFill; }
    void fillAndStroke(const QPainterPath& unclamped, bool fill, bool stroke);

    // Lines and shapes.
    QPolygonF mapped(const std::vector<Point>& points, std::size_t from, std::size_t count) const;
    QRectF shapeRect(const IntRect& box) const;
    void lineTo(QPointF to);
    void polys(Op op, const PolyArgs& a);
    void polylineTo(const std::vector<Point>& points);
    void bezier(Op op, const std::vector<Point>& points);
    void polyDraw(const PolyDrawArgs& a);
    void boxShape(Op op, const IntRect& box, Point corner);
    void arc(Op op, const ArcArgs& a);
    void angleArc(const AngleArcArgs& a);
    void setPixel(const PixelArgs& a);

    // Paths and clipping.
    void usePath(Op op);
    QRegion targetRegion() const { return QRegion(0, 0, columns_, rows_); }
    QRegion regionOf(const std::vector<IntRect>& deviceRects) const;
    QRegion regionOf(const QPainterPath& unclamped);
    QRegion logicalRegion(const std::vector<IntRect>& rects) const;
    void selectRegion(std::optional<QRegion> region, int mode);
    void clipRect(Op op, const IntRect& box);
    void paintRegion(Op op, const RegionArgs& a);

    // Bitmaps and gradients (player_bitmaps.cpp).
    void blit(Op op, const BlitArgs& a);
    void parallelogramBlit(const ParallelogramBlitArgs& a);
    void gradient(const GradientArgs& g);
    void triangle(const GradientArgs& g, std::size_t at);

    // Text (player_text.cpp).
    QFont fontFor(double heightPixels) const;
    void text(const TextArgs& a);

    QImage& target_;
    PlaySetup setup_;
    PlayMeter meter_;
    QPainter painter_;
    PainterStateSetter painterState_;
    ObjectTable objects_;
    DcState s_;
    SavedStates saved_;
    QPainterPath path_;
    bool inPath_ = false;
    int rows_ = 0;
    int columns_ = 0;
};

}  // namespace formats::metafile
