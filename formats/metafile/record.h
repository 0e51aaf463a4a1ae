#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/raster.h"

namespace formats::metafile {

// The one typed form into which both the enhanced and the Windows metafile records are
// read, so that a single player draws both: an operation and the arguments of its kind.
// Coordinates are logical units unless said otherwise; colours are 0x00BBGGRR; object
// indices name a slot of the object table, or a stock object with the stock flag set.
// The operations in their groups, several a line.
// clang-format off
enum class Op : std::uint16_t {
    None,
    Eof,
    // Mapping and state.
    SetWindowExt, SetWindowOrg, SetViewportExt, SetViewportOrg, SetBrushOrg,
    OffsetWindowOrg, OffsetViewportOrg,  // the Windows form's relative origin moves
    ScaleViewportExt, ScaleWindowExt,
    SetMapMode, SetBkMode, SetPolyFillMode, SetRop2, SetStretchBltMode, SetTextAlign, SetTextColor, SetBkColor,
    SetArcDirection, SetMiterLimit,
    SetTextCharExtra, SetTextJustification,
    SaveDc, RestoreDc,
    SetWorldTransform, ModifyWorldTransform,
    // Objects.
    SelectObject, DeleteObject, CreatePen, ExtCreatePen, CreateBrush, CreateMonoBrush, CreateDibPatternBrush,
    CreateFont,
    CreateNullObject,  // a Windows metafile palette or pattern: takes a slot, draws nothing
    // Lines and shapes.
    MoveTo, LineTo, PolyBezier, Polygon, Polyline, PolyBezierTo, PolylineTo, PolyPolyline, PolyPolygon, PolyDraw,
    Ellipse, Rectangle, RoundRect, Arc, ArcTo, Chord, Pie, AngleArc, SetPixel,
    // Paths.
    BeginPath, EndPath, CloseFigure, FillPath, StrokeAndFillPath, StrokePath, FlattenPath, WidenPath,
    SelectClipPath, AbortPath,
    // Clipping and regions.
    OffsetClipRgn, ExcludeClipRect, IntersectClipRect, ExtSelectClipRgn, FillRgn, FrameRgn, InvertRgn, PaintRgn,
    // Bitmaps, gradients, text.
    BitBlt, StretchBlt, MaskBlt, PlgBlt, SetDiBitsToDevice, StretchDiBits, AlphaBlend, TransparentBlt,
    GradientFill,
    ExtTextOut,
};
// clang-format on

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

using Bitmap = std::shared_ptr<const platform::Raster>;  // decoded, top row first

// Origins, extents, their offsets, SetBrushOrg, MoveTo, LineTo, OffsetClipRgn;
// SetTextJustification (x the extra space of a line, y the number of its breaks).
struct PointArgs {
    Point point;
};
// A one-value setting: a mode, a colour, RestoreDc's level (negative: relative),
// SelectClipPath's region mode, the miter limit, the character extra.
struct ValueArgs {
    std::int32_t value = 0;
};
// SelectObject, DeleteObject, CreateNullObject.
struct ObjectArgs {
    std::uint32_t index = 0;
};
// ScaleViewportExt, ScaleWindowExt: each extent times its numerator over its denominator.
struct ScaleArgs {
    std::int32_t xNumerator = 0;
    std::int32_t xDenominator = 0;
    std::int32_t yNumerator = 0;
    std::int32_t yDenominator = 0;
};
struct PixelArgs {
    Point point;
    std::uint32_t color = 0;
};
// Ellipse, Rectangle, IntersectClipRect, ExcludeClipRect.
struct BoxArgs {
    IntRect box;
};
struct RoundRectArgs {
    IntRect box;
    Point corner;  // the corner ellipse's width and height
};
// Arc, ArcTo, Chord, Pie: the ellipse of the box from the radial through start to the
// radial through end.
struct ArcArgs {
    IntRect box;
    Point start;
    Point end;
};
struct AngleArcArgs {
    Point center;
    std::uint32_t radius = 0;
    double startDegrees = 0;
    double sweepDegrees = 0;
};
// SetWorldTransform; ModifyWorldTransform with its mode. The matrix is eM11, eM12, eM21,
// eM22, eDx, eDy.
struct TransformArgs {
    std::array<double, 6> matrix{};
    std::int32_t mode = 0;
};
// CreatePen and ExtCreatePen (whose brush style and user dash lengths only it has).
struct PenArgs {
    std::uint32_t index = 0;
    std::uint32_t style = 0;
    std::int32_t width = 0;
    std::uint32_t color = 0;
    std::uint32_t brushStyle = 0;
    std::uint32_t hatch = 0;
    std::vector<std::uint32_t> dashes;
};
struct BrushArgs {
    std::uint32_t index = 0;
    std::uint32_t style = 0;
    std::uint32_t color = 0;
    std::uint32_t hatch = 0;
};
// CreateDibPatternBrush, CreateMonoBrush; no pattern when its bitmap was refused.
struct PatternBrushArgs {
    std::uint32_t index = 0;
    std::uint32_t usage = 0;
    Bitmap pattern;
};
struct FontArgs {
    std::uint32_t index = 0;
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;  // tenths of a degree
    std::int32_t orientation = 0;
    std::int32_t weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charset = 0;
    std::uint8_t pitchAndFamily = 0;
    std::u16string face;
};
// ExtTextOut (and the other text records, read into it): the clip or opaque box is used
// when the options say so; the advances are pairs of x, y when the options ask for them.
struct TextArgs {
    Point reference;
    std::uint32_t options = 0;
    IntRect box;
    std::int32_t graphicsMode = 0;
    std::u16string text;
    std::vector<std::int32_t> dx;
};
// The poly operations: the points, and for the poly-poly ones the size of each figure.
struct PolyArgs {
    std::vector<Point> points;
    std::vector<std::uint32_t> figureSizes;
};
struct PolyDrawArgs {
    std::vector<Point> points;
    std::vector<std::uint8_t> types;  // one a point
};
// FillRgn (brush), FrameRgn (brush and stroke size), PaintRgn, InvertRgn.
struct RegionArgs {
    std::uint32_t brush = 0;
    Point stroke;
    std::vector<IntRect> rects;
};
// ExtSelectClipRgn: the region in device units (the enhanced form's) or logical units
// (the Windows form's); with no region only the copy mode means something.
struct ClipRegionArgs {
    std::int32_t mode = 0;
    bool hasRegion = false;
    bool logicalUnits = false;
    std::vector<IntRect> rects;
};
// BitBlt, StretchBlt, MaskBlt, StretchDiBits, SetDiBitsToDevice, AlphaBlend,
// TransparentBlt. The raster operation's place holds AlphaBlend's blend function and
// TransparentBlt's transparent colour. bottomUp says the bitmap's stored rows run
// bottom first, which the two DIB records count their source rows from.
struct BlitArgs {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t rop = 0;
    std::int32_t sourceX = 0;
    std::int32_t sourceY = 0;
    std::int32_t sourceWidth = 0;
    std::int32_t sourceHeight = 0;
    std::array<double, 6> sourceTransform{};
    std::uint32_t usage = 0;
    bool bottomUp = false;
    Bitmap bitmap;  // absent: the blit paints with the brush or a fixed colour
    Bitmap mask;    // MaskBlt
};
// PlgBlt: the source rectangle onto the parallelogram of the destination's upper-left,
// upper-right and lower-left corners.
struct ParallelogramBlitArgs {
    std::array<Point, 3> corners{};
    std::int32_t sourceX = 0;
    std::int32_t sourceY = 0;
    std::int32_t sourceWidth = 0;
    std::int32_t sourceHeight = 0;
    std::uint32_t usage = 0;
    Bitmap bitmap;
    Bitmap mask;
};
struct GradientVertex {
    Point point;
    std::uint32_t color = 0;
};
// GradientFill: rectangles (two vertex numbers each) or triangles (three).
struct GradientArgs {
    std::int32_t mode = 0;
    std::vector<GradientVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// What an operation carries: nothing (the path operations, SaveDc, Eof) or one of the above.
using RecordArgs =
    std::variant<std::monostate, PointArgs, ValueArgs, ObjectArgs, ScaleArgs, PixelArgs, BoxArgs, RoundRectArgs, ArcArgs,
                 AngleArcArgs, TransformArgs, PenArgs, BrushArgs, PatternBrushArgs, FontArgs, TextArgs, PolyArgs, PolyDrawArgs,
                 RegionArgs, ClipRegionArgs, BlitArgs, ParallelogramBlitArgs, GradientArgs>;

struct Record {
    Op op = Op::None;
    RecordArgs args;
};

// Records one at a time, so that a long file never lives in memory twice.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    // The next record; false at the end. Records whose fields do not fit are left out.
    virtual bool next(Record& out) = 0;
};

}  // namespace formats::metafile
