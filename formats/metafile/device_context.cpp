/*
 * Applies state-only records to a DcState and builds the page transform from the result. Each
 * applyToState overload handles the operations of one argument type; true means the operation
 * belongs to it, even when its value was refused and the state kept as it was, and false means it
 * does not. Extent changes go through fixIsotropic, which reads the mode, both extents and the
 * reference device's size, so the new extent must be stored before it runs. SavedStates keeps
 * whole copies of the state as a stack.
 */
#include "formats/metafile/device_context.h"

#include <algorithm>
#include <cmath>

namespace formats::metafile {
namespace {

bool extentsSettable(const DcState& s) { return s.mapMode == kMmIsotropic || s.mapMode == kMmAnisotropic; }

// The fixed modes take their scale from the reference device's size in millimetres and
// pixels, with y running up.
void setMapMode(DcState& s, const PlaySetup& setup, int mode) {
    const double mmX = setup.referenceMillimetres.x;
    const double mmY = setup.referenceMillimetres.y;
    const QPointF pixels(setup.referencePixels.x, -static_cast<double>(setup.referencePixels.y));
    double perMillimetre = 0;
    switch (mode) {
    case kMmText:
        s.windowExt = {1, 1};
        s.viewportExt = {1, 1};
        break;
    case kMmLoMetric:
    // Isotropic starts from the same extents as LoMetric, but unlike there they can be changed
    // afterwards.
    case kMmIsotropic: perMillimetre = 10; break;
    case kMmHiMetric: perMillimetre = 100; break;
    case kMmLoEnglish: perMillimetre = 100 / 25.4; break;
    case kMmHiEnglish: perMillimetre = 1000 / 25.4; break;
    case kMmTwips: perMillimetre = 1440 / 25.4; break;
    // Keeps the extents of the mode before it as the starting point.
    case kMmAnisotropic: break;
    // An unknown mode returns before anything is stored, so the old mode and its extents stay
    // matched.
    default: return;
    }
    // For a device of 320 x 240 mm and 1024 x 768 pixels, LoMetric gives a window of 3200 x 2400
    // and a viewport of 1024 x -768.
    if (perMillimetre != 0) {
        s.windowExt = {std::round(mmX * perMillimetre), std::round(mmY * perMillimetre)};
        s.viewportExt = pixels;
    }
    s.mapMode = mode;
}

// Isotropic mapping shrinks one viewport extent so that a logical unit is as long in
// both directions on the reference device.
void fixIsotropic(DcState& s, const PlaySetup& setup) {
    if (s.mapMode != kMmIsotropic) return;
    // Millimetres one logical unit covers along each axis; fabs because an extent's sign only
    // gives its direction.
    const double xDim = std::fabs(s.viewportExt.x() * setup.referenceMillimetres.x / (setup.referencePixels.x * s.windowExt.x()));
    const double yDim = std::fabs(s.viewportExt.y() * setup.referenceMillimetres.y / (setup.referencePixels.y * s.windowExt.y()));
    if (xDim > yDim) {
        const double sign = s.viewportExt.x() >= 0 ? 1 : -1;
        // With square pixels, a 100 x 100 window and a 200 x 100 viewport, xDim is twice yDim and
        // x becomes floor(200 * 0.5 + 0.5) = 100. A result of 0 becomes 1 or -1, so the axis
        // neither collapses nor flips.
        double x = std::floor(s.viewportExt.x() * yDim / xDim + 0.5);
        s.viewportExt.setX(x == 0 ? sign : x);
    } else if (yDim > xDim) {
        const double sign = s.viewportExt.y() >= 0 ? 1 : -1;
        double y = std::floor(s.viewportExt.y() * xDim / yDim + 0.5);
        s.viewportExt.setY(y == 0 ? sign : y);
    }
}

// The extent must be one of s's own, since fixIsotropic sees the new value through s. A zero on
// either axis refuses both, as pageTransform divides by the window extent.
void setExtent(DcState& s, const PlaySetup& setup, QPointF& extent, Point value) {
    if (!extentsSettable(s) || value.x == 0 || value.y == 0) return;
    extent = QPointF(value.x, value.y);
    fixIsotropic(s, setup);
}

bool finiteTransform(const std::array<double, 6>& m) {
    for (double value : m)
        if (!std::isfinite(value) || std::fabs(value) > 1e12) return false;
    // A zero determinant would flatten the drawing onto a line or point and leave no inverse.
    const double det = m[0] * m[3] - m[1] * m[2];
    return std::isfinite(det) && det != 0;
}

QTransform transformOf(const std::array<double, 6>& m) { return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]); }

}  // namespace

// Maps windowOrg onto viewportOrg. With a window origin of 10, a viewport origin of 5 and a scale
// of 2, the shift is 5 - 10 * 2 = -15, so logical 10 lands on 20 - 15 = 5.
QTransform pageTransform(const DcState& s) {
    const double sx = s.viewportExt.x() / s.windowExt.x();
    const double sy = s.viewportExt.y() / s.windowExt.y();
    return QTransform(sx, 0, 0, sy, s.viewportOrg.x() - s.windowOrg.x() * sx, s.viewportOrg.y() - s.windowOrg.y() * sy);
}

bool applyToState(DcState& s, const PlaySetup& setup, Op op, const PointArgs& a) {
    const QPointF p(a.point.x, a.point.y);
    switch (op) {
    case Op::SetWindowExt: setExtent(s, setup, s.windowExt, a.point); return true;
    case Op::SetViewportExt: setExtent(s, setup, s.viewportExt, a.point); return true;
    case Op::SetWindowOrg: s.windowOrg = p; return true;
    case Op::SetViewportOrg: s.viewportOrg = p; return true;
    case Op::OffsetWindowOrg: s.windowOrg += p; return true;
    case Op::OffsetViewportOrg: s.viewportOrg += p; return true;
    case Op::SetTextJustification:
        // Here x carries the extra space and y the number of breaks; without breaks the extra is
        // dropped too.
        s.breakCount = std::max(0, a.point.y);
        s.breakExtra = s.breakCount > 0 ? a.point.x : 0;
        return true;
    default: return false;
    }
}

bool applyToState(DcState& s, const PlaySetup& setup, Op op, const ValueArgs& a) {
    const std::int32_t v = a.value;
    switch (op) {
    case Op::SetMapMode: setMapMode(s, setup, v); return true;
    case Op::SetBkMode:
        if (v == kBkTransparent || v == kBkOpaque) s.bkMode = v;
        return true;
    case Op::SetPolyFillMode:
        if (v == kFillAlternate || v == kFillWinding) s.polyFillMode = v;
        return true;
    case Op::SetRop2:
        if (v >= kRop2Black && v <= kRop2White) s.rop2 = v;
        return true;
    case Op::SetTextAlign: s.textAlign = static_cast<std::uint32_t>(v); return true;
    case Op::SetTextCharExtra: s.charExtra = v; return true;
    case Op::SetTextColor: s.textColor = static_cast<std::uint32_t>(v) & kColorRefMask; return true;
    case Op::SetBkColor:
        if (isColorRef(static_cast<std::uint32_t>(v))) s.bkColor = static_cast<std::uint32_t>(v) & kColorRefMask;
        return true;
    case Op::SetArcDirection:
        if (v == kArcCounterClockwise || v == kArcClockwise) s.arcDirection = v;
        return true;
    default: return false;
    }
}

bool applyToState(DcState& s, const PlaySetup& setup, Op op, const ScaleArgs& a) {
    if (op != Op::ScaleWindowExt && op != Op::ScaleViewportExt) return false;
    if (!extentsSettable(s) || a.xDenominator == 0 || a.yDenominator == 0) return true;
    QPointF& ext = op == Op::ScaleWindowExt ? s.windowExt : s.viewportExt;
    // Multiplies before dividing, in floating point, then cuts towards zero: 5 scaled by 1/2 gives
    // 2, and -5 gives -2. If either axis reaches 0, neither is changed.
    const QPointF scaled(std::trunc(ext.x() * a.xNumerator / a.xDenominator),
                         std::trunc(ext.y() * a.yNumerator / a.yDenominator));
    if (scaled.x() != 0 && scaled.y() != 0) {
        ext = scaled;
        fixIsotropic(s, setup);
    }
    return true;
}

bool applyToState(DcState& s, Op op, const TransformArgs& a) {
    if (op == Op::SetWorldTransform) {
        if (finiteTransform(a.matrix)) s.world = transformOf(a.matrix);
        return true;
    }
    if (op != Op::ModifyWorldTransform) return false;
    const int mode = a.mode;
    // Identity is handled before the matrix is checked, so its contents do not matter in this
    // mode.
    if (mode == kMwtIdentity) {
        s.world = QTransform();
        return true;
    }
    if (!finiteTransform(a.matrix)) return true;
    const QTransform x = transformOf(a.matrix);
    // QTransform applies the left factor first: a left multiply puts the new matrix before the
    // world transform, a right multiply after it. An unknown mode keeps the world.
    QTransform result = mode == kMwtLeftMultiply    ? x * s.world
                        : mode == kMwtRightMultiply ? s.world * x
                        : mode == kMwtSet           ? x
                                                    : s.world;
    // Two usable matrices can still have a product whose determinant overflows or underflows to 0,
    // so the result is checked again.
    if (result.determinant() != 0 && std::isfinite(result.determinant())) s.world = result;
    return true;
}

void SavedStates::save(const DcState& s) {
    if (states_.size() < kMaxSavedStates) states_.push_back(s);
}

std::optional<DcState> SavedStates::restore(std::int32_t level) {
    const std::int64_t depth = static_cast<std::int64_t>(states_.size());
    // With three states saved, level -1 keeps 2 and returns the third, while level 1 keeps 0 and
    // returns the first; -4 and 4 are out of range. The 64-bit sum cannot overflow even for the
    // lowest level.
    const std::int64_t keep = level < 0 ? depth + level : static_cast<std::int64_t>(level) - 1;  // states left afterwards
    if (level == 0 || keep < 0 || keep >= depth) return std::nullopt;
    // Moved out first, because the resize destroys this entry along with those above it.
    DcState restored = std::move(states_[static_cast<std::size_t>(keep)]);
    states_.resize(static_cast<std::size_t>(keep));
    return restored;
}

}  // namespace formats::metafile
