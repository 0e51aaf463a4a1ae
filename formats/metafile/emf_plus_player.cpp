// EMF+ records onto a QImage with QPainter.
//
// Shapes are given in world units; the world transform, then the page transform (the
// page unit at the header's resolution, times the page scale), then the placing of the
// reference device on the target take them to target pixels. The painter draws with that
// whole mapping, so that pen widths and fonts in world units scale with it; the clip is
// kept in target pixels. Angles run clockwise from the x axis, in degrees.

#include "formats/metafile/emf_plus_player.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include "formats/metafile/emf_reader.h"
#include "formats/metafile/font_choice.h"
#include "formats/metafile/glyph_text.h"
#include "formats/metafile/painter_state.h"
#include "formats/metafile/play_cost.h"

namespace formats::metafile {

namespace {

// Object ids run from 0 to 63. store() drops an object with a higher id, and slot() finds nothing
// under one.
constexpr std::size_t kSlots = 64;
// At this depth save() drops the oldest state to make room, so the newest saves stay restorable.
constexpr std::size_t kMaxSaved = 1024;
// 33,554,432 pixels, counted over the images store() keeps during one play.
constexpr std::int64_t kMaxHeldImagePixels = 32ll << 20;
// The largest shift, in either direction, that usable() lets a mapping carry.
constexpr double kLimit = 1e8;

// What save() copies and restore() brings back as a whole. The object slots and the header's
// resolution are kept outside it, so a restore leaves them as they are.
struct State {
    QTransform world;
    PlusUnit pageUnit = PlusUnit::Display;
    double pageScale = 1;
    std::optional<QPainterPath> clip;  // target pixels; none is the whole target
    bool antialias = false;
};

// The index is the number the saving record gave, not a place in the stack, so restore() has to
// search for it.
struct Saved {
    std::uint32_t index;
    State state;
};

Qt::BrushStyle hatchStyle(std::uint32_t hatch) {
    switch (hatch) {
    case 0: return Qt::HorPattern;
    case 1: return Qt::VerPattern;
    case 2: return Qt::BDiagPattern;  // forward diagonal: top left to bottom right
    case 3: return Qt::FDiagPattern;
    case 4: return Qt::CrossPattern;
    case 5: return Qt::DiagCrossPattern;
    // All numbers from 6 up share this one dense pattern, so their own line shapes are not told
    // apart.
    default: return Qt::Dense4Pattern;
    }
}

// A cardinal spline through the points as Bézier segments: each segment's control
// points lie a third of the tension along the neighbours' chords.
QPainterPath cardinal(const std::vector<QPointF>& p, double tension, bool closed, std::size_t first, std::size_t segments) {
    // With tension 0 the control points fall on the segment ends and the curve becomes straight
    // lines. For an open curve through (0,0), (30,0), (60,0) with tension 0.5, t is 1/6 and the
    // first segment gets its control points at x = 5 and x = 20.
    QPainterPath path;
    const std::size_t n = p.size();
    // A single point has no segment, so the path stays empty.
    if (n < 2) return path;
    auto at = [&](std::ptrdiff_t i) {
        // A closed curve wraps round at both ends. The remainder of a negative number is negative
        // in C++, hence the added n and the second remainder: with 4 points, index -1 gives -1,
        // then 3, the last point.
        if (closed)
            return p[static_cast<std::size_t>((i % static_cast<std::ptrdiff_t>(n) + static_cast<std::ptrdiff_t>(n)) %
                                              static_cast<std::ptrdiff_t>(n))];
        // An open curve has no neighbour beyond its ends, so the end point stands in for it.
        return p[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(n) - 1))];
    };
    const double t = tension / 3;
    // A curve may start at a later point, yet its neighbours are still looked up in the whole
    // list, so a part has the same shape as it would have inside the full curve.
    path.moveTo(at(static_cast<std::ptrdiff_t>(first)));
    for (std::size_t s = 0; s < segments; ++s) {
        const auto i = static_cast<std::ptrdiff_t>(first + s);
        const QPointF a = at(i);
        const QPointF b = at(i + 1);
        path.cubicTo(a + t * (b - at(i - 1)), b - t * (at(i + 2) - a), b);
    }
    if (closed) path.closeSubpath();
    return path;
}

// Plays one record stream onto one image. play() sends each record either to a change of s_,
// objects_ or saved_, or to a drawing method that resolves its objects, checks the mapping, pays
// the meter and only then touches the painter. One painter stays open throughout, except while
// gdiRecords() hands the image over.
class PlusPlayer {
public:
    // The target is held by reference and has to outlive the player. It must not be null, because
    // the painter is opened on it right here.
    PlusPlayer(QImage& target, const PlaySetup& setup, PlayBudget budget)
        : target_(target), setup_(setup), meter_(budget, target.width(), target.height()), painter_(&target) {
        rows_ = target.height();
        columns_ = target.width();
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }

    PlayResult run(PlusRecordReader& records) {
        const PlayResult result = playUntilSpent<PlusRecord>(
            records, meter_, [](const PlusRecord& r) { return r.op == PlusOp::EndOfFile; }, [this](PlusRecord& r) { play(r); });
        // Ended before returning, so the caller gets back an image that no painter is active on.
        painter_.end();
        return result;
    }

private:
    // ---- mapping ----
    double unitPixels(PlusUnit unit, double dpi) const {
        // The result is in plus device pixels: at 96 dpi an inch is 96 and a point 96 / 72 = 1.33.
        // A display unit is one pixel for a video device and a hundredth of an inch otherwise.
        // World and any unit not listed count as 1.
        switch (unit) {
        case PlusUnit::Display: return video_ ? 1 : dpi / 100;
        case PlusUnit::Point: return dpi / 72;
        case PlusUnit::Inch: return dpi;
        case PlusUnit::Document: return dpi / 300;
        case PlusUnit::Millimeter: return dpi / 25.4;
        default: return 1;
        }
    }
    // Plus device pixels onto the reference device's pixels.
    QTransform deviceScale() const {
        // Pixels times 25.4 over millimetres is the reference device's own resolution, which is
        // then set against the header's. 1920 pixels on 508 mm are 96 dpi, so a header of 192 dpi
        // gives a scale of 0.5. A size of 0 mm is taken as 1 to avoid dividing by zero.
        const double x = setup_.referencePixels.x * 25.4 / std::max(1, setup_.referenceMillimetres.x) / dpiX_;
        const double y = setup_.referencePixels.y * 25.4 / std::max(1, setup_.referenceMillimetres.y) / dpiY_;
        return QTransform::fromScale(x, y);
    }
    QTransform pageTransform() const {
        // The axes are scaled apart because the header may give them different resolutions.
        return QTransform::fromScale(unitPixels(s_.pageUnit, dpiX_) * s_.pageScale,
                                     unitPixels(s_.pageUnit, dpiY_) * s_.pageScale);
    }
    // Qt applies the left factor of a product first, so the order here is the order in which a
    // point passes through the mappings.
    QTransform full() const { return s_.world * pageTransform() * deviceScale() * setup_.deviceToTarget; }
    bool usable(const QTransform& t) const {
        // A NaN shift fails the comparisons too, so it is refused like an oversized one.
        return t.isInvertible() && std::isfinite(t.determinant()) && std::fabs(t.dx()) < kLimit && std::fabs(t.dy()) < kLimit;
    }
    // How many world units a unit of another kind is, for pens and fonts.
    double worldUnitsOf(PlusUnit unit) const {
        // A width in world units needs no conversion, as the painter's mapping scales it.
        if (unit == PlusUnit::World) return 1;
        const double page = unitPixels(s_.pageUnit, dpiY_) * s_.pageScale;
        // The root of the determinant is the mean scale of both axes, which gives one factor even
        // when the world stretches them unequally. With a page factor of 1, a world scale of 2 and
        // 96 dpi, an inch is 96 / 2 = 48 world units, which the world transform turns back into 96
        // pixels.
        const double worldScale = std::sqrt(std::fabs(s_.world.determinant()));
        return unitPixels(unit, dpiY_) / std::max(1e-12, page * worldScale);
    }

    // ---- objects ----
    template <typename T>
    const T* slot(std::uint32_t id) const {
        // An id out of range, an empty slot and an object of another type all give null, so
        // callers need only one test before they skip the record.
        return id < kSlots ? std::get_if<T>(&objects_[id]) : nullptr;
    }
    void store(PlusRecord& r) {
        // The object's work is charged first. If it cannot be paid, or the id is too high, the
        // slot keeps what it held.
        if (!meter_.spend(0, r.work) || r.objectId >= kSlots) return;
        if (auto* image = std::get_if<PlusImage>(&r.object); image && image->image) {
            const std::int64_t pixels = static_cast<std::int64_t>(image->image->width()) * image->image->height();
            // An image over the limit loses its pixels but is still stored, so it replaces the
            // slot's former object and image() then draws nothing for it.
            if (heldPixels_ + pixels > kMaxHeldImagePixels)
                image->image.reset();
            else
                heldPixels_ += pixels;
        }
        objects_[r.objectId] = std::move(r.object);
    }
    // No value means there is nothing to paint with, and the caller leaves the shape out. A path
    // gradient is painted flat, in its single colour.
    std::optional<QBrush> brushOf(const PlusBrush& b) const {
        switch (b.kind) {
        case PlusBrush::Kind::Solid:
        case PlusBrush::Kind::PathGradient: return QBrush(b.color);
        case PlusBrush::Kind::Hatch: return QBrush(b.color, hatchStyle(b.hatch));
        case PlusBrush::Kind::LinearGradient: {
            // The shade runs along the rectangle's top edge, from the first colour at the left to
            // the other at the right, and repeats outside the rectangle.
            QLinearGradient shade(b.rect.topLeft(), b.rect.topRight());
            shade.setColorAt(0, b.color);
            shade.setColorAt(1, b.other);
            shade.setSpread(QGradient::RepeatSpread);
            return QBrush(shade);
        }
        case PlusBrush::Kind::Texture:
            if (b.texture) return QBrush(*b.texture);
            return std::nullopt;
        }
        return std::nullopt;
    }
    std::optional<QBrush> brushOf(const PlusBrushRef& ref) const {
        if (ref.isColor) return QBrush(ref.color);
        if (const PlusBrush* b = slot<PlusBrush>(ref.id)) return brushOf(*b);
        return std::nullopt;
    }
    const PlusBrush* hatchBackground(const PlusBrushRef& ref) const {
        // Qt paints only the lines of a hatch pattern, so fill() needs the brush's second colour
        // to lay beneath them. Other brushes give null and get no such layer.
        const PlusBrush* b = ref.isColor ? nullptr : slot<PlusBrush>(ref.id);
        return b && b->kind == PlusBrush::Kind::Hatch ? b : nullptr;
    }
    // On success pixels receives the pen's width on the target, which stroke() needs for the cost.
    // Without a pen it is left untouched.
    std::optional<QPen> penOf(std::uint32_t id, double& pixels) const {
        const PlusPen* p = slot<PlusPen>(id);
        if (!p) return std::nullopt;
        const std::optional<QBrush> brush = brushOf(p->brush);
        if (!brush) return std::nullopt;
        const double width = p->width * worldUnitsOf(p->unit);
        const QTransform t = full();
        pixels = width * std::sqrt(std::fabs(t.determinant()));
        QPen pen(*brush, width);
        // A pen thinner than one target pixel becomes a cosmetic one, whose width ignores the
        // mapping. A width of 0.2 under a scale of 3 would be 0.6 pixels and is drawn as 1.
        if (width <= 0 || pixels < 1) {
            pen.setWidthF(1);
            pen.setCosmetic(true);
            pixels = 1;
        }
        // QPen has one cap style for both ends, so the start cap decides for the whole line.
        pen.setCapStyle(p->startCap == 1 ? Qt::SquareCap : p->startCap == 2 ? Qt::RoundCap : Qt::FlatCap);
        pen.setJoinStyle(p->join == 1 ? Qt::BevelJoin : p->join == 2 ? Qt::RoundJoin : Qt::MiterJoin);
        pen.setMiterLimit(p->miterLimit);
        QList<qreal> dashes;
        // Qt measures dashes and gaps in pen widths: {3, 1} on a pen 2 wide gives dashes of 6 and
        // gaps of 2. Style 5 brings its own lengths.
        switch (p->lineStyle) {
        case 1: dashes = {3, 1}; break;
        case 2: dashes = {1, 1}; break;
        case 3: dashes = {3, 1, 1, 1}; break;
        case 4: dashes = {3, 1, 1, 1, 1, 1}; break;
        case 5:
            for (double d : p->dashes) dashes.push_back(d);
            break;
        default: break;
        }
        // Qt expects pairs of dash and gap. An empty list or one with an odd count leaves the line
        // solid.
        if (dashes.size() >= 2 && dashes.size() % 2 == 0) pen.setDashPattern(dashes);
        return pen;
    }

    // ---- drawing ----
    // The painter set for a drawing record: its state (the pen matters only to text, which
    // draws with it), the clip, antialiasing and the transform of the state.
    void begin(const PainterState& state = PainterState{}) {
        painterState_.set(painter_, state);
        if (s_.clip) {
            // The painter takes a clip path through its current transform, and the clip is already
            // in target pixels, so the transform is reset first and the state's mapping set only
            // afterwards.
            painter_.resetTransform();
            painter_.setClipPath(*s_.clip);
        } else {
            // Without this the clip of an earlier record would still hold.
            painter_.setClipping(false);
        }
        painter_.setRenderHint(QPainter::Antialiasing, s_.antialias);
        painter_.setTransform(full());
    }
    void fill(const QPainterPath& path, const PlusBrushRef& ref, std::int64_t points) {
        const std::optional<QBrush> brush = brushOf(ref);
        if (!brush || !usable(full())) return;
        // The cost is taken from the mapped path, since the pixels covered count and not the size
        // in world units. Nothing is painted unless it is paid.
        if (!meter_.spend(points, meter_.fillWork(full().map(path)))) return;
        begin();
        if (const PlusBrush* hatch = hatchBackground(ref)) painter_.fillPath(path, hatch->other);
        painter_.fillPath(path, *brush);
    }
    void stroke(const QPainterPath& path, std::uint32_t penId, std::int64_t points) {
        double pixels = 1;
        const std::optional<QPen> pen = penOf(penId, pixels);
        if (!pen || !usable(full())) return;
        // The mapped path again sets the price, with the pen's width capped at a million pixels
        // for the estimate only.
        if (!meter_.spend(points, meter_.strokeWork(full().map(path), std::min(pixels, 1e6)))) return;
        begin();
        painter_.strokePath(path, *pen);
    }
    // Qt's angles run counter-clockwise, so start and sweep are both negated: a start of 0 and a
    // sweep of 90 go from the right of the ellipse down to its bottom.
    static QPainterPath arcPath(const QRectF& rect, double start, double sweep, bool pie) {
        QPainterPath path;
        if (pie) {
            path.moveTo(rect.center());
            path.arcTo(rect, -start, -sweep);
            path.closeSubpath();
        } else {
            // Moving to the arc's start first keeps arcTo from drawing a line to it from the
            // origin. The pie wants such a line, from its centre.
            path.arcMoveTo(rect, -start);
            path.arcTo(rect, -start, -sweep);
        }
        return path;
    }
    static QPainterPath polyline(const std::vector<QPointF>& points, bool closed) {
        QPainterPath path;
        if (points.empty()) return path;
        path.moveTo(points[0]);
        for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
        if (closed) path.closeSubpath();
        return path;
    }
    static QPainterPath beziers(const std::vector<QPointF>& points) {
        QPainterPath path;
        if (points.empty()) return path;
        path.moveTo(points[0]);
        // After the start point each curve takes three points, so 7 points make two curves. One or
        // two left over at the end are ignored.
        for (std::size_t i = 1; i + 2 < points.size(); i += 3) path.cubicTo(points[i], points[i + 1], points[i + 2]);
        return path;
    }

    // The new shape is mapped to target pixels at once, so later changes of the transform do not
    // move the clip. If the mapping is unusable or the budget spent, the old clip stays.
    void setClip(QPainterPath world, std::uint32_t mode) {
        if (!usable(full())) return;
        const QPainterPath path = full().map(world);
        // Path operations need a real shape where no clip is set, so the target with one pixel
        // more on each side stands in: for 100 by 50 pixels, from -1 to 101 and from -1 to 51.
        const QPainterPath whole = [&] {
            QPainterPath p;
            p.addRect(-1, -1, columns_ + 2, rows_ + 2);
            return p;
        }();
        const QPainterPath old = s_.clip ? *s_.clip : whole;
        // Paid before the paths are combined, as that work grows with both of them.
        if (!meter_.spend(path.elementCount(), combineWork(path, old))) return;
        // The modes are replace, intersect, unite, exclusive or, old without new, and new without
        // old. A result that comes out empty is still a clip, unlike no clip at all, which means
        // the whole target.
        switch (mode) {
        case 0: s_.clip = path.intersected(whole); break;
        case 1: s_.clip = old.intersected(path); break;
        case 2: s_.clip = old.united(path); break;
        case 3: s_.clip = old.united(path).subtracted(old.intersected(path)); break;
        case 4: s_.clip = old.subtracted(path); break;
        case 5: s_.clip = path.subtracted(old); break;
        default: break;
        }
    }

    void image(const PlusRecord& r) {
        const PlusImage* held = slot<PlusImage>(r.objectId);
        // An empty source is refused here because its width and height are divisors below.
        if (!held || !held->image || r.source.isEmpty()) return;
        QTransform place;
        QRectF dest;
        if (r.op == PlusOp::DrawImage) {
            dest = r.rects[0];
            // The source corner goes to the origin, is scaled and then moved to the destination.
            // From a 20 by 20 source at (10,0) to a 40 by 40 destination at (100,50), the point
            // (20,10) becomes (10,10), (20,20) and finally (120,70).
            place = QTransform::fromScale(dest.width() / r.source.width(), dest.height() / r.source.height());
            place =
                QTransform::fromTranslate(-r.source.x(), -r.source.y()) * place * QTransform::fromTranslate(dest.x(), dest.y());
        } else {
            const QPointF a = r.points[0];
            const QPointF b = r.points[1];
            const QPointF c = r.points[2];
            // The three points are where the source's top left, top right and bottom left corners
            // land, so the image may be turned or sheared. Each edge vector is divided by the
            // source length it stands for.
            const QTransform t((b.x() - a.x()) / r.source.width(), (b.y() - a.y()) / r.source.width(),
                               (c.x() - a.x()) / r.source.height(), (c.y() - a.y()) / r.source.height(), 0, 0);
            place = QTransform::fromTranslate(-r.source.x(), -r.source.y()) * t * QTransform::fromTranslate(a.x(), a.y());
        }
        const QTransform t = place * full();
        if (!usable(t)) return;
        // Only the part of the bounding box on the target is charged, and an image wholly outside
        // is skipped.
        const QRectF area = t.mapRect(r.source).intersected(QRectF(0, 0, columns_, rows_));
        if (area.isEmpty() || !meter_.spend(4, 1 + static_cast<std::int64_t>(area.width() * area.height() / 16))) return;
        begin();
        painter_.setTransform(t);
        // Source and destination are the same rectangle because the transform already holds the
        // whole placement.
        painter_.drawImage(r.source, *held->image, r.source);
    }

    QFont fontOf(const PlusFont& f, SymbolTable& table) const {
        const FontChoice choice = chooseFont(QString::fromUtf16(f.family.data(), static_cast<qsizetype>(f.family.size())), 0);
        table = choice.table;
        QFont font(choice.family);
        font.setPixelSize(100);  // scaled to the em size below, so that small world units keep their precision
        // The style bits are 1 for bold, 2 for italic, 4 for underline and 8 for strikeout.
        font.setBold(f.style & 1);
        font.setItalic(f.style & 2);
        font.setUnderline(f.style & 4);
        font.setStrikeOut(f.style & 8);
        return font;
    }
    // The painter mapping for text of the font's em size, and whether it is drawable.
    bool textTransform(const PlusFont& f, QTransform& out, std::int64_t glyphs) {
        const double em = f.emSize * worldUnitsOf(f.unit);
        // The font is 100 pixels high in its own space, so an em of 12 world units scales it by
        // 0.12 before the state's mapping applies.
        const QTransform t = QTransform::fromScale(em / 100, em / 100) * full();
        const double pixels = std::sqrt(std::fabs(t.determinant())) * 100;
        // The em must be between 0.5 and 20000 target pixels high. The range is tested positively
        // and then negated, so that a NaN is refused as well.
        if (!setup_.drawText || !usable(t) || !(pixels >= 0.5 && pixels <= 20000)) return false;
        if (!meter_.spend(glyphs, kGlyphWork * glyphs)) return false;
        out = t;
        return true;
    }
    static PainterState textState(const QBrush& brush) {
        PainterState state;
        // QPainter draws text with the pen, so the brush is wrapped in one.
        state.pen = QPen(brush, 0);
        return state;
    }
    void string(const PlusRecord& r) {
        const PlusFont* f = slot<PlusFont>(r.objectId);
        const std::optional<QBrush> brush = brushOf(r.brush);
        QTransform t;
        // Passing textTransform() also guarantees an em size that is not zero, which the division
        // below relies on.
        if (!f || !brush || r.text.empty() || !textTransform(*f, t, static_cast<std::int64_t>(r.text.size()))) return;
        SymbolTable table = SymbolTable::None;
        const QFont font = fontOf(*f, table);
        const QString text = symbolText(table, r.text);
        const PlusStringFormat* format = slot<PlusStringFormat>(r.formatId);
        const std::uint32_t flags = format ? format->flags : 0;
        const std::uint32_t align = format ? format->alignment : 0;
        const std::uint32_t lineAlign = format ? format->lineAlignment : 0;
        // The layout rectangle in the font's scaled space.
        const double scale = 100 / (f->emSize * worldUnitsOf(f->unit));
        // The painter will work in the font's space, so the world rectangle is converted to it:
        // with an em of 20 the scale is 5, and a box 40 wide becomes 200.
        const QRectF layout(r.rects[0].x() * scale, r.rects[0].y() * scale, r.rects[0].width() * scale,
                            r.rects[0].height() * scale);
        int qtFlags = align == 1 ? Qt::AlignHCenter : align == 2 ? Qt::AlignRight : Qt::AlignLeft;
        qtFlags |= lineAlign == 1 ? Qt::AlignVCenter : lineAlign == 2 ? Qt::AlignBottom : Qt::AlignTop;
        const bool sized = layout.width() > 0 && layout.height() > 0;
        if (sized && !(flags & 0x1000)) qtFlags |= Qt::TextWordWrap;
        // A box without a size would clip away all of the text, so clipping is off for it.
        if (!sized || (flags & 0x4000)) qtFlags |= Qt::TextDontClip;
        begin(textState(*brush));
        painter_.setTransform(t);
        painter_.setFont(font);
        // Without a size the text is aligned about the box's corner, so centred text is centred on
        // that point.
        painter_.drawText(sized ? layout : QRectF(layout.topLeft(), QSizeF(0, 0)), qtFlags, text);
    }
    // Glyphs at their own positions, given as characters or as glyph numbers of the font.
    void driverString(const PlusRecord& r) {
        constexpr std::uint32_t kCharacters = 0x1;
        constexpr std::uint32_t kFirstPositionOnly = 0x4;
        const PlusFont* f = slot<PlusFont>(r.objectId);
        const std::optional<QBrush> brush = brushOf(r.brush);
        QTransform t;
        if (!f || !brush || r.glyphs.empty() || !textTransform(*f, t, static_cast<std::int64_t>(r.glyphs.size()))) return;
        SymbolTable table = SymbolTable::None;
        const QFont font = fontOf(*f, table);
        const double scale = 100 / (f->emSize * worldUnitsOf(f->unit));
        begin(textState(*brush));
        // The record's matrix is meant for world units, while glyphs and positions are in the
        // font's space. The coordinates are therefore taken to world units, through the matrix and
        // back again before the text mapping.
        painter_.setTransform(QTransform::fromScale(1 / scale, 1 / scale) * r.matrix * QTransform::fromScale(scale, scale) * t);
        painter_.setFont(font);
        std::vector<QPointF> positions;
        for (const QPointF& p : r.points) positions.push_back(p * scale);
        if (!(r.driverFlags & kCharacters)) {
            const QString face = QString::fromUtf16(f->family.data(), static_cast<qsizetype>(f->family.size()));
            // The 100 has to match the pixel size fontOf() sets.
            drawGlyphNumbers(painter_, font, 100, glyphNumbersOf(face, chooseFont(face, 0)), r.glyphs, positions);
            return;
        }
        const std::u16string_view glyphs(reinterpret_cast<const char16_t*>(r.glyphs.data()), r.glyphs.size());
        // The whole string runs on from the first position with the font's own advances.
        if (r.driverFlags & kFirstPositionOnly) {
            painter_.drawText(positions[0], symbolText(table, glyphs));
            return;
        }
        // Position i belongs to character i, so there must be at least as many positions as
        // glyphs.
        for (std::size_t i = 0; i < r.glyphs.size(); ++i) painter_.drawText(positions[i], symbolText(table, glyphs.substr(i, 1)));
    }

    void save(std::uint32_t index) {
        if (saved_.size() >= kMaxSaved) saved_.erase(saved_.begin());
        saved_.push_back({index, s_});
    }
    void restore(std::uint32_t index) {
        // The search runs from the newest save down. After saves 1, 2 and 3, restoring 2 leaves
        // only 1 on the stack, and an unknown index changes nothing.
        for (std::size_t i = saved_.size(); i-- > 0;) {
            if (saved_[i].index != index) continue;
            s_ = saved_[i].state;
            saved_.resize(i);
            return;
        }
    }
    void transform(const PlusRecord& r, const QTransform& m) {
        // Appending applies m after the world transform, otherwise before it. With a world scale
        // of 2, a shift by 10 moves shapes by 10 when appended and by 20 when not. A result that
        // is not usable leaves the world as it was.
        const QTransform next = r.append ? s_.world * m : m * s_.world;
        if (usable(next)) s_.world = next;
    }

    // The GDI records that a GetDc record let through, played by the GDI
    // player from their own defaults, out of this play's budget.
    void gdiRecords(const PlusRecord& r) {
        // A QImage can be painted by only one painter at a time, and the GDI player needs the
        // target.
        painter_.end();
        EmfRecordReader records(r.gdiRecords);
        // The GDI player gives itself room for the target's area again: taken off here.
        const PlayBudget left = meter_.left();
        PlayBudget rest = left;
        // That room is 2.5 units of work per target pixel, so 1000 by 800 pixels take off
        // 2,000,000. The remainder does not go below zero.
        rest.work = std::max<std::int64_t>(0, left.work - static_cast<std::int64_t>(rows_) * columns_ * 5 / 2);
        const PlayResult played = playRecords(records, target_, setup_, rest);
        painter_.begin(&target_);
        // Beginning anew resets the painter to its defaults, so the remembered state no longer
        // matches it and the rendering hint has to be set again.
        painterState_.forget();
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // If the GDI play was cut short, more than what is left is charged, so that this play runs
        // out of budget too.
        meter_.spend(0, played.cutShort ? left.work + 1 : played.workDone);
    }

    // The record is not const because store() moves the object out of it. Operations without a
    // case here are ignored.
    void play(PlusRecord& r) {
        switch (r.op) {
        case PlusOp::GdiRecords: gdiRecords(r); break;
        case PlusOp::Header:
            dpiX_ = r.dpiX;
            dpiY_ = r.dpiY;
            video_ = r.video;
            break;
        case PlusOp::Object: store(r); break;
        case PlusOp::Clear: {
            if (!meter_.spend(1, static_cast<std::int64_t>(rows_) * columns_ / 16)) return;
            PainterState replace;
            // Source mode overwrites the pixels, alpha included, so clearing to a transparent
            // colour really empties the image instead of blending over it.
            replace.composition = QPainter::CompositionMode_Source;
            begin(replace);
            // The rectangle is in target pixels. The clip begin() has set still applies.
            painter_.resetTransform();
            painter_.fillRect(QRect(0, 0, columns_, rows_), r.brush.color);
            break;
        }
        case PlusOp::FillRects:
        case PlusOp::DrawRects: {
            QPainterPath path;
            for (const QRectF& rect : r.rects) path.addRect(rect);
            if (r.op == PlusOp::FillRects)
                fill(path, r.brush, static_cast<std::int64_t>(4 * r.rects.size()));
            else
                stroke(path, r.objectId, static_cast<std::int64_t>(4 * r.rects.size()));
            break;
        }
        case PlusOp::FillEllipse:
        case PlusOp::DrawEllipse: {
            QPainterPath path;
            path.addEllipse(r.rects[0]);
            if (r.op == PlusOp::FillEllipse)
                fill(path, r.brush, 4);
            else
                stroke(path, r.objectId, 4);
            break;
        }
        case PlusOp::FillPie: fill(arcPath(r.rects[0], r.startAngle, r.sweepAngle, true), r.brush, 4); break;
        case PlusOp::DrawPie: stroke(arcPath(r.rects[0], r.startAngle, r.sweepAngle, true), r.objectId, 4); break;
        case PlusOp::DrawArc: stroke(arcPath(r.rects[0], r.startAngle, r.sweepAngle, false), r.objectId, 4); break;
        case PlusOp::FillPolygon: fill(polyline(r.points, true), r.brush, static_cast<std::int64_t>(r.points.size())); break;
        case PlusOp::DrawLines:
            stroke(polyline(r.points, r.closed), r.objectId, static_cast<std::int64_t>(r.points.size()));
            break;
        case PlusOp::DrawBeziers: stroke(beziers(r.points), r.objectId, static_cast<std::int64_t>(r.points.size())); break;
        case PlusOp::FillClosedCurve: {
            // As many segments as points, because the last one leads back to the first point.
            QPainterPath path = cardinal(r.points, r.tension, true, 0, r.points.size());
            path.setFillRule(r.winding ? Qt::WindingFill : Qt::OddEvenFill);
            fill(path, r.brush, static_cast<std::int64_t>(3 * r.points.size()));
            break;
        }
        case PlusOp::DrawClosedCurve:
            stroke(cardinal(r.points, r.tension, true, 0, r.points.size()), r.objectId,
                   static_cast<std::int64_t>(3 * r.points.size()));
            break;
        case PlusOp::DrawCurve:
            // The first two tests must come first: they keep the unsigned subtraction from
            // wrapping. With 5 points and an offset of 1, at most 3 segments are allowed.
            if (r.points.size() >= 2 && r.offset < r.points.size() && r.segments <= r.points.size() - 1 - r.offset)
                stroke(cardinal(r.points, r.tension, false, r.offset, r.segments), r.objectId,
                       static_cast<std::int64_t>(3 * r.points.size()));
            break;
        case PlusOp::FillPath:
        case PlusOp::FillRegion:
            // Paths and regions are both held as painter paths, so one lookup serves either.
            if (const QPainterPath* path = slot<QPainterPath>(r.objectId)) fill(*path, r.brush, path->elementCount());
            break;
        case PlusOp::DrawPath:
            // The object id names the path here, so the pen comes from a field of its own.
            if (const QPainterPath* path = slot<QPainterPath>(r.objectId)) stroke(*path, r.penId, path->elementCount());
            break;
        case PlusOp::DrawImage:
        case PlusOp::DrawImagePoints: image(r); break;
        case PlusOp::DrawString: string(r); break;
        case PlusOp::DrawDriverString: driverString(r); break;
        case PlusOp::SetAntiAliasMode: s_.antialias = r.antialias; break;
        case PlusOp::Save:
        // Saves and containers share one stack and are found by the same index.
        case PlusOp::BeginContainerNoParams: save(r.stackIndex); break;
        case PlusOp::Restore:
        case PlusOp::EndContainer: restore(r.stackIndex); break;
        case PlusOp::BeginContainer: {
            // Saved before anything can fail, so the matching end of the container finds its state
            // even when the mapping below is not changed.
            save(r.stackIndex);
            const QRectF& d = r.rects[0];
            const QRectF& src = r.source;
            if (src.width() == 0 || src.height() == 0) break;
            const double u = worldUnitsOf(r.unit);
            // Moves the source corner to the origin, scales it to the destination and moves it
            // there, ahead of the world transform in force.
            const QTransform m = QTransform::fromTranslate(-src.x(), -src.y()) *
                                 QTransform::fromScale(d.width() / src.width() * u, d.height() / src.height() * u) *
                                 QTransform::fromTranslate(d.x(), d.y());
            if (usable(m * s_.world)) s_.world = m * s_.world;
            break;
        }
        case PlusOp::SetWorldTransform:
            if (usable(r.matrix)) s_.world = r.matrix;
            break;
        case PlusOp::ResetWorldTransform: s_.world = QTransform(); break;
        case PlusOp::MultiplyWorldTransform: transform(r, r.matrix); break;
        case PlusOp::TranslateWorldTransform: transform(r, QTransform::fromTranslate(r.dx, r.dy)); break;
        case PlusOp::ScaleWorldTransform: transform(r, QTransform::fromScale(r.dx, r.dy)); break;
        case PlusOp::RotateWorldTransform: transform(r, QTransform().rotate(r.angle)); break;
        case PlusOp::SetPageTransform:
            // Not checked here, as the drawing and clipping methods test the full mapping before
            // they use it.
            s_.pageUnit = r.unit;
            s_.pageScale = r.pageScale;
            break;
        case PlusOp::ResetClip: s_.clip.reset(); break;
        case PlusOp::SetClipRect: {
            QPainterPath path;
            path.addRect(r.rects[0]);
            setClip(path, r.combineMode);
            break;
        }
        case PlusOp::SetClipPath:
        case PlusOp::SetClipRegion:
            if (const QPainterPath* path = slot<QPainterPath>(r.objectId)) setClip(*path, r.combineMode);
            break;
        case PlusOp::OffsetClip:
            if (s_.clip && usable(full())) {
                // The difference of two mapped points leaves out the mapping's own shift: with a
                // scale of 2 and a shift of 100, an offset of 5 gives 110 - 100 = 10 pixels.
                const QPointF shift = full().map(QPointF(r.dx, r.dy)) - full().map(QPointF(0, 0));
                s_.clip->translate(shift);
            }
            break;
        default: break;
        }
    }

    QImage& target_;
    PlaySetup setup_;
    PlayMeter meter_;
    QPainter painter_;
    // Has to be told to forget each time painter_ is begun again.
    PainterStateSetter painterState_;
    std::array<PlusObject, kSlots> objects_;
    std::int64_t heldPixels_ = 0;
    State s_;
    std::vector<Saved> saved_;
    // The resolution and the video flag hold these values until a header record sets them.
    double dpiX_ = 96;
    double dpiY_ = 96;
    bool video_ = true;
    int rows_ = 0;
    int columns_ = 0;
};

}  // namespace

PlayResult playPlusRecords(PlusRecordReader& records, QImage& target, const PlaySetup& setup, PlayBudget budget) {
    // No painter can be opened on a null image, so an empty result is returned and no record is
    // read.
    if (target.isNull()) return {};
    PlusPlayer player(target, setup, budget);
    return player.run(records);
}

}  // namespace formats::metafile
