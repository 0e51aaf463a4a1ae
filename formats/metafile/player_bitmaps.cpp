// The metafile player's bitmaps and gradients: blits of every kind, the parallelogram
// blit, gradient rectangles and triangles.

#include <algorithm>
#include <cmath>

#include <QLinearGradient>

#include "formats/metafile/gdi.h"
#include "formats/metafile/player_internal.h"

namespace formats::metafile {

using platform::kMasks888;
using platform::PixelFormat;
using platform::Raster;
namespace {

// Ternary raster operations of the blits that have a two-operand equivalent.
std::optional<QPainter::CompositionMode> sourceRopMode(std::uint32_t rop) {
    // Only the bits above the low 16 choose the operation: 0x00AB0000 is looked up as 0xAB. A set
    // top byte would spoil the match, so blit() masks it off first. No value means that the
    // operation has no equivalent here, and the caller decides what to do.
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

}  // namespace

// ---- bitmaps ----
void Player::blit(Op op, const BlitArgs& a) {
    // Blits are not outlines, so inside a path bracket they neither paint nor add to the path.
    if (inPath_) return;
    const QPointF p0 = map(QPointF(a.x, a.y));
    // The sum is made in doubles, so a large position plus a large width cannot overflow an
    // integer.
    const QPointF p1 = map(QPointF(static_cast<double>(a.x) + a.width, static_cast<double>(a.y) + a.height));
    const QRectF dest = QRectF(p0, p1).normalized();
    // The visible part serves for skipping and for the cost; the drawing below uses the full
    // rectangle, since cutting it would change the scaling.
    const QRectF visible = dest.intersected(QRectF(0, 0, columns_, rows_));
    if (visible.isEmpty()) return;
    // The cost follows the visible area: 320 by 200 pixels cost 4001 units of work.
    if (!meter_.spend(4, 1 + static_cast<std::int64_t>(visible.width() * visible.height() / 16))) return;
    const std::uint32_t rop = a.rop;
    // The edges are rounded, not the size, so that neighbouring blits meet without gap or overlap:
    // 0 to 10.4 and 10.4 to 20.8 become 0 to 10 and 10 to 21.
    const QRectF snapped(QPointF(std::round(dest.left()), std::round(dest.top())),
                         QPointF(std::round(dest.right()), std::round(dest.bottom())));
    if (!a.bitmap) {
        // Without a bitmap only operations on the brush and the destination make sense; others
        // draw nothing. For the inversion the black brush merely marks the pixels to be changed.
        switch (rop >> 16) {
        case kRop3Pattern: usePainter(shapeState(QPainter::CompositionMode_SourceOver, Qt::NoPen, fillBrush(s_.brush))); break;
        case kRop3PatternXorDest:
            usePainter(shapeState(QPainter::RasterOp_SourceXorDestination, Qt::NoPen, fillBrush(s_.brush)));
            break;
        case kRop3NotDest: usePainter(shapeState(QPainter::RasterOp_NotDestination, Qt::NoPen, Qt::black)); break;
        case kRop3Black: usePainter(shapeState(QPainter::CompositionMode_SourceOver, Qt::NoPen, Qt::black)); break;
        case kRop3White: usePainter(shapeState(QPainter::CompositionMode_SourceOver, Qt::NoPen, Qt::white)); break;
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
    PainterState state;
    // An operation with no equivalent is drawn as a plain copy, so the picture still shows.
    state.composition = mode.value_or(QPainter::CompositionMode_SourceOver);
    // For a blend, the third byte holds the overall opacity: 0x80 there gives 128 / 255, about
    // 0.5.
    if (op == Op::AlphaBlend) state.opacity = ((rop >> 16) & 0xFF) / 255.0;
    const Raster& bitmap = *a.bitmap;
    double sx = a.sourceX;
    double sy = a.sourceY;
    const double sw = a.sourceWidth;
    const double sh = a.sourceHeight;
    const bool fromBottom = (op == Op::StretchDiBits || op == Op::SetDiBitsToDevice) && a.bottomUp;
    // The source row counts from the bottom here, while the image counts from the top. In a bitmap
    // 100 rows high, 30 rows from row 10 start at row 60.
    if (fromBottom) sy = bitmap.height() - (sy + sh);
    // The pixels' own alpha is used only if the blend asks for it and the bitmap has 32-bit pixels
    // with the plain 8-8-8 masks.
    QImage image = op == Op::AlphaBlend && ((rop >> 24) & kAcSrcAlpha) != 0 && bitmap.format() == PixelFormat::Masked32 &&
                           bitmap.layout().masks == kMasks888
                       ? premultipliedOf(bitmap)
                       : imageOf(bitmap);
    if (op == Op::TransparentBlt) image = withTransparentColour(image, colorOf(rop & kColorRefMask));
    if (op == Op::MaskBlt && a.mask) image = masked(image, *a.mask);
    // Mirrored when just one of the two runs backwards; a negative width in both source and
    // destination cancels out.
    const bool mirrorX = (p1.x() < p0.x()) != (sw < 0);
    const bool mirrorY = (p1.y() < p0.y()) != (sh < 0);
    QRectF source = QRectF(QPointF(sx, sy), QSizeF(sw, sh)).normalized();
    if (mirrorX || mirrorY) {
        image = image.mirrored(mirrorX, mirrorY);
        // Mirroring turns the whole image, so the source rectangle has to move to its reflected
        // place. In an image 100 wide, columns 10 to 30 are then found at 70 to 90.
        if (mirrorX) source.moveLeft(image.width() - source.right());
        if (mirrorY) source.moveTop(image.height() - source.bottom());
    }
    usePainter(state);
    painter_.drawImage(snapped, image, source);
}

// The source rectangle onto the parallelogram of three destination corners.
void Player::parallelogramBlit(const ParallelogramBlitArgs& a) {
    // The source size is a divisor below, so zero is turned away here.
    if (inPath_ || !a.bitmap || a.sourceWidth == 0 || a.sourceHeight == 0) return;
    const QPointF p0 = map(a.corners[0]);
    const QPointF p1 = map(a.corners[1]);
    const QPointF p2 = map(a.corners[2]);
    const double sx = a.sourceX;
    const double sy = a.sourceY;
    const double sw = a.sourceWidth;
    const double sh = a.sourceHeight;
    // The columns of the source run along the edge from p0 to p1 and its rows along p0 to p2. With
    // a source width of 10 and p1 20 pixels to the right of p0, each source pixel is 2 wide.
    const QTransform t((p1.x() - p0.x()) / sw, (p1.y() - p0.y()) / sw, (p2.x() - p0.x()) / sh, (p2.y() - p0.y()) / sh, 0, 0);
    // Qt applies the factors from left to right: the source corner goes to the origin, is shaped
    // there, then moves to p0. In this way (sx + sw, sy) lands on p1.
    const QTransform place = QTransform::fromTranslate(-sx, -sy) * t * QTransform::fromTranslate(p0.x(), p0.y());
    const QRectF area = place.mapRect(QRectF(sx, sy, sw, sh)).intersected(QRectF(0, 0, columns_, rows_));
    if (area.isEmpty() || !meter_.spend(4, 1 + static_cast<std::int64_t>(area.width() * area.height() / 16))) return;
    QImage image = imageOf(*a.bitmap);
    if (a.mask) image = masked(image, *a.mask);
    usePainter(PainterState{});
    // Set after usePainter(), because Qt reads a clip region in the coordinates current at the
    // time and the clip is in target pixels.
    painter_.setTransform(place);
    painter_.drawImage(QRectF(sx, sy, sw, sh), image, QRectF(sx, sy, sw, sh));
    // The other drawing works in target pixels and expects no transform on the painter.
    painter_.resetTransform();
}

// Rectangles shaded from one corner's colour to the other's, or triangles shaded
// between their three corners' colours.
void Player::gradient(const GradientArgs& g) {
    if (inPath_) return;
    PainterState state;
    usePainter(state);
    // Any mode but the triangle one takes its indices in pairs. A remainder too short for a shape
    // is ignored: 5 indices make two rectangles.
    const std::size_t perShape = g.mode == kGradientTriangle ? 3 : 2;
    for (std::size_t at = 0; at + perShape <= g.indices.size(); at += perShape) {
        if (perShape == 2) {
            const GradientVertex& a = g.vertices[g.indices[at]];
            const GradientVertex& b = g.vertices[g.indices[at + 1]];
            const QRectF rect = QRectF(map(a.point), map(b.point)).normalized();
            const QRectF visible = rect.intersected(QRectF(0, 0, columns_, rows_));
            if (visible.isEmpty()) continue;
            if (!meter_.spend(2, 1 + static_cast<std::int64_t>(visible.width() * visible.height() / 16))) return;
            const bool horizontal = g.mode == kGradientRectH;
            const QPointF from = map(a.point);
            const QPointF to = map(b.point);
            // The gradient line runs between the corners as given, not those of the normalized
            // rectangle, so the first colour stays at the first corner even if that is the right
            // or lower one.
            QLinearGradient shade(horizontal ? QPointF(from.x(), 0) : QPointF(0, from.y()),
                                  horizontal ? QPointF(to.x(), 0) : QPointF(0, to.y()));
            shade.setColorAt(0, colorOf(a.color));
            shade.setColorAt(1, colorOf(b.color));
            state.brush = shade;
            // Only the brush changes from one rectangle to the next; the clip set before the loop
            // still holds.
            painterState_.set(painter_, state);
            painter_.drawRect(rect);
        } else {
            triangle(g, at);
            // triangle() returns nothing, so the meter itself has to be asked whether the budget
            // ran out.
            if (meter_.exhausted()) return;
        }
    }
}

void Player::triangle(const GradientArgs& g, std::size_t at) {
    QPointF p[3];
    QColor c[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const GradientVertex& vertex = g.vertices[g.indices[at + i]];
        p[i] = map(vertex.point);
        c[i] = colorOf(vertex.color);
    }
    // The smallest box of whole pixels around the corners, cut to the target, so that the shaded
    // image is never larger than what can be seen.
    const QRect box = QRectF(QPointF(std::min({p[0].x(), p[1].x(), p[2].x()}), std::min({p[0].y(), p[1].y(), p[2].y()})),
                             QPointF(std::max({p[0].x(), p[1].x(), p[2].x()}), std::max({p[0].y(), p[1].y(), p[2].y()})))
                          .toAlignedRect()
                          .intersected(QRect(0, 0, columns_, rows_));
    // Twice the signed area, by the cross product of two sides: (0, 0), (10, 0), (0, 10) give 100,
    // and the opposite winding -100. Zero means that the corners lie on one line, with nothing to
    // shade.
    const double area = (p[1].x() - p[0].x()) * (p[2].y() - p[0].y()) - (p[2].x() - p[0].x()) * (p[1].y() - p[0].y());
    if (box.isEmpty() || area == 0) return;
    // The width is widened to 64 bits before multiplying. A pixel costs four times what it does in
    // a blit.
    if (!meter_.spend(3, 1 + static_cast<std::int64_t>(box.width()) * box.height() / 4)) return;
    // Drawn with the default state and the clip that gradient() has set, so this must not be
    // called without it.
    painter_.drawImage(box.topLeft(), shadedTriangle(box, p, c, area));
}

}  // namespace formats::metafile
