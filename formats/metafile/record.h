#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/raster.h"

namespace formats::metafile {

// The one typed form into which both the enhanced and the Windows metafile records are
// read, so that a single player draws both. Operation numbers follow the enhanced format;
// the two relative origin moves that only the Windows format has get numbers of their own.
enum class Op : std::uint32_t {
    None = 0,
    PolyBezier = 2,
    Polygon = 3,
    Polyline = 4,
    PolyBezierTo = 5,
    PolylineTo = 6,
    PolyPolyline = 7,
    PolyPolygon = 8,
    SetWindowExt = 9,
    SetWindowOrg = 10,
    SetViewportExt = 11,
    SetViewportOrg = 12,
    SetBrushOrg = 13,
    Eof = 14,
    SetPixel = 15,
    SetMapMode = 17,
    SetBkMode = 18,
    SetPolyFillMode = 19,
    SetRop2 = 20,
    SetStretchBltMode = 21,
    SetTextAlign = 22,
    SetTextColor = 24,
    SetBkColor = 25,
    OffsetClipRgn = 26,
    MoveTo = 27,
    ExcludeClipRect = 29,
    IntersectClipRect = 30,
    ScaleViewportExt = 31,
    ScaleWindowExt = 32,
    SaveDc = 33,
    RestoreDc = 34,
    SetWorldTransform = 35,
    ModifyWorldTransform = 36,
    SelectObject = 37,
    CreatePen = 38,
    CreateBrush = 39,
    DeleteObject = 40,
    AngleArc = 41,
    Ellipse = 42,
    Rectangle = 43,
    RoundRect = 44,
    Arc = 45,
    Chord = 46,
    Pie = 47,
    LineTo = 54,
    ArcTo = 55,
    PolyDraw = 56,
    SetArcDirection = 57,
    SetMiterLimit = 58,
    BeginPath = 59,
    EndPath = 60,
    CloseFigure = 61,
    FillPath = 62,
    StrokeAndFillPath = 63,
    StrokePath = 64,
    FlattenPath = 65,
    WidenPath = 66,
    SelectClipPath = 67,
    AbortPath = 68,
    FillRgn = 71,
    FrameRgn = 72,
    InvertRgn = 73,
    PaintRgn = 74,
    ExtSelectClipRgn = 75,
    BitBlt = 76,
    StretchBlt = 77,
    SetDiBitsToDevice = 80,
    StretchDiBits = 81,
    CreateFont = 82,
    ExtTextOut = 84,
    CreateMonoBrush = 93,
    CreateDibPatternBrush = 94,
    ExtCreatePen = 95,
    AlphaBlend = 114,
    TransparentBlt = 116,
    GradientFill = 118,
    MaskBlt = 78,
    PlgBlt = 79,
    OffsetWindowOrg = 1001,
    OffsetViewportOrg = 1002,
    CreateNullObject = 1003,  // a Windows metafile palette or region: takes a slot, draws nothing
};

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct IntRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Scalar fields v[] by operation (logical units unless said otherwise):
//  origins, extents, MoveTo, LineTo, offsets, SetBrushOrg: x, y
//  ScaleViewportExt/ScaleWindowExt: x numerator, x denominator, y numerator, y denominator
//  one-value settings (map mode, modes, colours, RestoreDc's relative level, object index,
//    SelectClipPath's mode, arc direction, miter limit): v[0]
//  SetPixel: x, y, colour
//  Ellipse, Rectangle, IntersectClipRect, ExcludeClipRect: left, top, right, bottom;
//    RoundRect adds corner width and height; Arc, ArcTo, Chord, Pie add start x, y, end x, y
//  AngleArc: centre x, y, radius; angles (degrees) in real[0] (start) and real[1] (sweep)
//  SetWorldTransform: real[0..5] = eM11, eM12, eM21, eM22, eDx, eDy;
//    ModifyWorldTransform the same and the mode in v[0]
//  CreatePen, ExtCreatePen: index, style, width, colour, brush style, hatch; ExtCreatePen's
//    user dash lengths in counts
//  CreateBrush: index, style, colour, hatch; CreateDibPatternBrush, CreateMonoBrush: index, usage
//    and the pattern in bitmap
//  CreateFont: index, height, width, escapement, orientation, weight, italic, underline,
//    strike-out, charset, pitch and family; face name in text
//  ExtTextOut: x, y, options, clip/opaque rectangle (4), graphics mode; text; dx advances
//    (pairs of x, y when the options ask for them)
//  ExtSelectClipRgn: mode, whether a region is given, whether its rects are in logical
//    units (a Windows metafile's) rather than device units
//  FillRgn: brush index; FrameRgn: brush index, width, height; rects in device units
//  BitBlt, StretchBlt, StretchDiBits, SetDiBitsToDevice: x, y, width, height of the
//    destination, raster operation, x, y, width, height of the source, colour usage;
//    real[0..5] the source transform of the two blit records; bitmap may be absent
//    AlphaBlend carries the blend function as its raster operation, TransparentBlt the
//    transparent colour; MaskBlt and PlgBlt their mask in mask (PlgBlt: the destination
//    parallelogram's upper-left, upper-right and lower-left corners in points, the source
//    x, y, width, height in v[5..8])
//  GradientFill: mode in v[0]; vertices in points with their colours in counts; the
//    vertex numbers of each rectangle (2) or triangle (3) in dx
//  Poly operations: points; the poly-poly ones their figure sizes in counts; PolyDraw its
//    point types in counts
struct Record {
    Op op = Op::None;
    std::array<std::int32_t, 12> v{};
    std::array<double, 6> real{};
    std::vector<Point> points;
    std::vector<std::uint32_t> counts;
    std::u16string text;
    std::vector<std::int32_t> dx;
    std::vector<IntRect> rects;
    std::shared_ptr<const platform::Raster> bitmap;  // a decoded device-independent bitmap, top row first
    std::shared_ptr<const platform::Raster> mask;
};

// Records one at a time, so that a long file never lives in memory twice.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    // The next record; false at the end. Records whose fields do not fit are left out.
    virtual bool next(Record& out) = 0;
};

}  // namespace formats::metafile
