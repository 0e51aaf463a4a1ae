// Enhanced metafile records.
//
// The file is a chain of records, each led by a 32-bit type and a 32-bit size in bytes
// that counts the 8 leading bytes and is a multiple of 4; the first is the header, the
// last EOF. Points come as 32-bit pairs, or as 16-bit pairs in the "16" twins of the
// poly records, which are read into the same typed record. Strings, widths and bitmaps
// sit at offsets counted from the record's start, each of which is checked against the
// record before use. An embedded bitmap is a BMP file without its file header, split
// into the info header with colour table and the bits.

#include "formats/metafile/emf_reader.h"

#include <cmath>
#include <deque>

#include "platform/error.h"
#include "formats/metafile/byte_reader.h"
#include "formats/metafile/dib.h"
#include "formats/metafile/gdi.h"

namespace formats::metafile {

using platform::Raster;
using platform::Error;
namespace {

constexpr std::uint32_t kSignature = 0x464D4520u;  // " EMF"
constexpr std::uint32_t kMinHeaderBytes = 88;
// Where the header's fields sit; every record has its size at kRecordSizeAt.
constexpr std::uint64_t kRecordSizeAt = 4;
constexpr std::uint64_t kFrameAt = 24;
constexpr std::uint64_t kSignatureAt = 40;
constexpr std::uint64_t kTotalBytesAt = 48;
constexpr std::uint64_t kHandlesAt = 56;
constexpr std::uint64_t kDevicePixelsAt = 72;
constexpr std::uint64_t kDeviceMillimetresAt = 80;
constexpr std::size_t kDetectBytes = 100;
constexpr std::uint32_t kMaxHandles = 0xFFFF;

[[noreturn]] void invalid() { throw Error("Metafile is not valid"); }

// value x numerator / denominator rounded to nearest, refused when past 32 bits; the
// product of 32-bit inputs cannot overflow.
std::int32_t mulDivRound(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t q = roundedDivide(value * numerator, denominator);
    if (q > INT32_MAX || q < INT32_MIN) invalid();
    return static_cast<std::int32_t>(q);
}

// The fields of a record in their stored order, from an offset on. Each read is checked
// by the ByteReader, so a record is read straight and refused once at the end.
class Fields {
public:
    Fields(ByteReader& in, std::uint64_t at) : in_(in), at_(at) {}

    std::uint64_t at() const { return at_; }
    void skip(std::uint64_t bytes) { at_ += bytes; }
    std::uint8_t u8() { return in_.u8(take(1)); }
    std::uint16_t u16() { return in_.u16(take(2)); }
    std::uint32_t u32() { return in_.u32(take(4)); }
    std::int32_t i32() { return in_.i32(take(4)); }
    float f32() { return in_.f32(take(4)); }
    Point point() { return Point{i32(), i32()}; }  // a braced list reads left to right
    IntRect rect() { return IntRect{i32(), i32(), i32(), i32()}; }
    std::array<double, 6> xform() { return {f32(), f32(), f32(), f32(), f32(), f32()}; }

private:
    std::uint64_t take(std::uint64_t bytes) {
        const std::uint64_t at = at_;
        at_ += bytes;
        return at;
    }

    ByteReader& in_;
    std::uint64_t at_;
};

constexpr std::uint64_t kRecordHeadBytes = 8;  // type and size
constexpr std::uint64_t kRectBytes = 16;
constexpr std::uint64_t kXformBytes = 24;
constexpr std::uint64_t kTextItemBytes = 40;   // EMRTEXT
constexpr std::uint64_t kRegionHeaderBytes = 32;  // RGNDATAHEADER
constexpr std::uint64_t kFaceNameChars = 32;

// The fields behind the type and size.
Fields fields(ByteReader& in) { return Fields(in, kRecordHeadBytes); }
// The fields behind the type, size and a bounding rectangle the player has no use for.
Fields fieldsAfterBounds(ByteReader& in) { return Fields(in, kRecordHeadBytes + kRectBytes); }

std::vector<Point> readPoints(ByteReader& in, std::uint64_t at, std::uint64_t count, bool small) {
    const std::uint64_t pointBytes = small ? 4 : 8;
    if (!in.fits(at, count, pointBytes)) {
        in.fail();
        return {};
    }
    std::vector<Point> points(static_cast<std::size_t>(count));
    Fields f(in, at);
    for (Point& p : points) p = small ? Point{static_cast<std::int16_t>(f.u16()), static_cast<std::int16_t>(f.u16())} : f.point();
    return points;
}

// Polygon, Polyline, PolyBezier and their "To" forms: bounds, count, points.
PolyArgs readPoly(ByteReader& in, bool small) {
    Fields f = fieldsAfterBounds(in);
    const std::uint64_t count = f.u32();
    return {readPoints(in, f.at(), count, small), {}};
}

// PolyPolygon, PolyPolyline: bounds, figure count, point count, figure sizes, points.
PolyArgs readPolyPoly(ByteReader& in, bool small) {
    Fields f = fieldsAfterBounds(in);
    const std::uint64_t figures = f.u32();
    const std::uint64_t total = f.u32();
    PolyArgs args;
    if (!in.fits(f.at(), figures, 4)) {
        in.fail();
        return args;
    }
    std::uint64_t sum = 0;
    args.figureSizes.resize(static_cast<std::size_t>(figures));
    for (std::uint32_t& size : args.figureSizes) sum += size = f.u32();
    if (sum != total) {
        in.fail();
        return args;
    }
    args.points = readPoints(in, f.at(), total, small);
    return args;
}

// PolyDraw: bounds, count, points, then a type byte a point.
PolyDrawArgs readPolyDraw(ByteReader& in, bool small) {
    Fields f = fieldsAfterBounds(in);
    const std::uint64_t count = f.u32();
    PolyDrawArgs args;
    args.points = readPoints(in, f.at(), count, small);
    const std::span<const std::uint8_t> types = in.span(f.at() + count * (small ? 4 : 8), count);
    args.types.assign(types.begin(), types.end());
    return args;
}

// A region's rectangles (RGNDATA: a header of its size, type, count, bytes and bounds,
// then the rectangles).
std::vector<IntRect> readRegion(ByteReader& in, std::uint64_t at, std::uint64_t bytes) {
    if (!in.fits(at, bytes, 1)) {
        in.fail();
        return {};
    }
    if (bytes == 0) return {};
    Fields f(in, at);
    const std::uint64_t headerSize = f.u32();
    f.skip(4);  // type
    const std::uint64_t count = f.u32();
    if (headerSize != kRegionHeaderBytes || count > (bytes - std::min<std::uint64_t>(bytes, kRegionHeaderBytes)) / kRectBytes) {
        in.fail();
        return {};
    }
    std::vector<IntRect> rects(static_cast<std::size_t>(count));
    Fields rectangles(in, at + kRegionHeaderBytes);
    for (IntRect& rect : rects) rect = rectangles.rect();
    return rects;
}

// FillRgn, FrameRgn, InvertRgn, PaintRgn: bounds, region size, the brush and stroke size
// of the first two, the region.
RegionArgs readPaintRegion(ByteReader& in, bool brush, bool stroke) {
    Fields f = fieldsAfterBounds(in);
    const std::uint64_t regionBytes = f.u32();
    RegionArgs args;
    if (brush) args.brush = f.u32();
    if (stroke) args.stroke = f.point();
    args.rects = readRegion(in, f.at(), regionBytes);
    return args;
}

struct EmbeddedBitmap {
    Bitmap bitmap;
    bool bottomUp = false;
};

// A bitmap given by the offset and size of its header, then of its bits, inside the
// record; none when there is no header or the bitmap is refused.
EmbeddedBitmap readBitmap(ByteReader& in, Fields f) {
    const std::uint64_t headerAt = f.u32();
    const std::uint64_t headerBytes = f.u32();
    const std::uint64_t bitsAt = f.u32();
    const std::uint64_t bitsBytes = f.u32();
    if (headerBytes == 0) return {};
    const auto header = in.span(headerAt, headerBytes);
    const auto bits = in.span(bitsAt, bitsBytes);
    if (in.failed()) return {};
    EmbeddedBitmap out;
    out.bottomUp = dibIsBottomUp(header);
    if (std::optional<Raster> raster = tryDecodeDib(header, bits)) out.bitmap = std::make_shared<const Raster>(std::move(*raster));
    return out;
}

void attach(BlitArgs& args, EmbeddedBitmap embedded) {
    args.bitmap = std::move(embedded.bitmap);
    args.bottomUp = embedded.bottomUp;
}

// BitBlt, StretchBlt, AlphaBlend, TransparentBlt, MaskBlt: bounds, destination x, y,
// width, height, raster operation, source x, y, source transform, background colour,
// usage, the source bitmap's fields; the stretching ones then the source width and
// height (BitBlt and MaskBlt copy at the destination's size), MaskBlt the mask's place
// and usage and its bitmap's fields.
bool readBlit(ByteReader& in, EmfRecord type, Record& r) {
    Fields f = fieldsAfterBounds(in);
    BlitArgs args;
    args.x = f.i32();
    args.y = f.i32();
    args.width = f.i32();
    args.height = f.i32();
    args.rop = f.u32();
    args.sourceX = f.i32();
    args.sourceY = f.i32();
    args.sourceTransform = f.xform();
    f.skip(4);  // background colour
    args.usage = f.u32();
    const Fields bitmapFields = f;
    f.skip(kRectBytes);
    const bool stretch = type != EmfRecord::BitBlt && type != EmfRecord::MaskBlt;
    args.sourceWidth = stretch ? f.i32() : args.width;
    args.sourceHeight = stretch ? f.i32() : args.height;
    if (in.failed()) return false;
    attach(args, readBitmap(in, bitmapFields));
    if (type == EmfRecord::MaskBlt) {
        f.skip(12);  // the mask's x, y and usage
        args.mask = readBitmap(in, f).bitmap;
    }
    r.args = std::move(args);
    return true;
}

// PlgBlt: bounds, the three corners, source x, y, width, height, source transform,
// background colour, usage, the source bitmap's fields, the mask's x, y, usage and
// bitmap fields.
bool readParallelogramBlit(ByteReader& in, Record& r) {
    Fields f = fieldsAfterBounds(in);
    ParallelogramBlitArgs args;
    for (Point& corner : args.corners) corner = f.point();
    args.sourceX = f.i32();
    args.sourceY = f.i32();
    args.sourceWidth = f.i32();
    args.sourceHeight = f.i32();
    f.skip(kXformBytes + 4);  // source transform, background colour
    args.usage = f.u32();
    if (in.failed()) return false;
    args.bitmap = readBitmap(in, f).bitmap;
    f.skip(kRectBytes + 12);  // the source bitmap's fields, the mask's x, y and usage
    args.mask = readBitmap(in, f).bitmap;
    r.args = std::move(args);
    return true;
}

// SetDIBitsToDevice: bounds, destination x, y, source x, y, width, height, the bitmap's
// fields, usage; drawn at the source's size.
bool readSetDiBits(ByteReader& in, Record& r) {
    Fields f = fieldsAfterBounds(in);
    BlitArgs args;
    args.x = f.i32();
    args.y = f.i32();
    args.sourceX = f.i32();
    args.sourceY = f.i32();
    args.sourceWidth = args.width = f.i32();
    args.sourceHeight = args.height = f.i32();
    args.rop = kSrcCopy;
    const Fields bitmapFields = f;
    f.skip(kRectBytes);
    args.usage = f.u32();
    if (in.failed()) return false;
    attach(args, readBitmap(in, bitmapFields));
    r.args = std::move(args);
    return true;
}

// StretchDIBits: bounds, destination x, y, source x, y, width, height, the bitmap's
// fields, usage, raster operation, destination width and height.
bool readStretchDiBits(ByteReader& in, Record& r) {
    Fields f = fieldsAfterBounds(in);
    BlitArgs args;
    args.x = f.i32();
    args.y = f.i32();
    args.sourceX = f.i32();
    args.sourceY = f.i32();
    args.sourceWidth = f.i32();
    args.sourceHeight = f.i32();
    const Fields bitmapFields = f;
    f.skip(kRectBytes);
    args.usage = f.u32();
    args.rop = f.u32();
    args.width = f.i32();
    args.height = f.i32();
    if (in.failed()) return false;
    attach(args, readBitmap(in, bitmapFields));
    r.args = std::move(args);
    return true;
}

// GradientFill: bounds, vertex count, shape count, mode, vertices (x, y and 16-bit red,
// green, blue, alpha), then the vertex numbers of each shape.
GradientArgs readGradient(ByteReader& in) {
    Fields f = fieldsAfterBounds(in);
    const std::uint64_t vertices = f.u32();
    const std::uint64_t shapes = f.u32();
    GradientArgs args;
    args.mode = f.i32();
    const std::uint64_t perShape = args.mode == kGradientTriangle ? 3 : 2;
    constexpr std::uint64_t kVertexBytes = 16;
    if (!in.fits(f.at(), vertices, kVertexBytes) || !in.fits(f.at() + kVertexBytes * vertices, shapes, 4 * perShape)) {
        in.fail();
        return args;
    }
    for (std::uint64_t i = 0; i < vertices; ++i) {
        GradientVertex vertex;
        vertex.point = f.point();
        const std::uint32_t red = f.u16() >> 8;
        const std::uint32_t green = f.u16() >> 8;
        const std::uint32_t blue = f.u16() >> 8;
        f.skip(2);  // alpha
        vertex.color = red | (green << 8) | (blue << 16);
        args.vertices.push_back(vertex);
    }
    for (std::uint64_t i = 0; i < shapes * perShape; ++i) {
        const std::uint32_t index = f.u32();
        if (index >= vertices) {
            in.fail();
            return args;
        }
        args.indices.push_back(index);
    }
    return args;
}

// One text item (EMRTEXT: reference point, character count, string offset, options,
// rectangle, advances offset) at byte `at`, with the graphics mode read before it.
TextArgs readTextItem(ByteReader& in, bool wide, std::int32_t graphicsMode, std::uint64_t at) {
    Fields f(in, at);
    TextArgs args;
    args.graphicsMode = graphicsMode;
    args.reference = f.point();
    const std::uint64_t chars = f.u32();
    const std::uint64_t stringAt = f.u32();
    args.options = f.u32();
    args.box = f.rect();
    const std::uint64_t dxAt = f.u32();
    if (!in.fits(stringAt, chars, wide ? 2 : 1)) {
        in.fail();
        return args;
    }
    args.text.resize(static_cast<std::size_t>(chars));
    for (std::uint64_t i = 0; i < chars; ++i)
        args.text[i] = wide ? static_cast<char16_t>(in.u16(stringAt + 2 * i)) : static_cast<char16_t>(in.u8(stringAt + i));
    const std::uint64_t dxCount = (args.options & kEtoPdy) ? 2 * chars : chars;
    if (dxAt != 0 && chars != 0 && in.fits(dxAt, dxCount, 4)) {
        args.dx.resize(static_cast<std::size_t>(dxCount));
        for (std::uint64_t i = 0; i < dxCount; ++i) args.dx[i] = in.i32(dxAt + 4 * i);
    }
    return args;
}

// ExtTextOut: bounds, graphics mode, x and y scales, one text item.
TextArgs readText(ByteReader& in, bool wide) {
    Fields f = fieldsAfterBounds(in);
    const std::int32_t graphicsMode = f.i32();
    f.skip(8);  // scales
    return readTextItem(in, wide, graphicsMode, f.at());
}

// PolyTextOut: bounds, graphics mode, scales, a count of text items, the items; each is
// drawn as one ExtTextOut.
void readPolyText(ByteReader& in, Record& r, std::deque<Record>& more, bool wide) {
    Fields f = fieldsAfterBounds(in);
    const std::int32_t graphicsMode = f.i32();
    f.skip(8);  // scales
    const std::uint64_t items = f.u32();
    const std::uint64_t first = f.at();
    if (items == 0 || !in.fits(first, items, kTextItemBytes)) return in.fail();
    r.op = Op::ExtTextOut;
    r.args = readTextItem(in, wide, graphicsMode, first);
    for (std::uint64_t i = 1; i < items && !in.failed(); ++i)
        more.push_back(Record{Op::ExtTextOut, readTextItem(in, wide, graphicsMode, first + kTextItemBytes * i)});
}

// SmallTextOut: reference point, character count, options, graphics mode and scales, a
// rectangle unless the options say there is none, then 8-bit or 16-bit characters.
TextArgs readSmallText(ByteReader& in) {
    Fields f = fields(in);
    TextArgs args;
    args.reference = f.point();
    const std::uint64_t chars = f.u32();
    const std::uint32_t options = f.u32();
    args.options = options & ~(kEtoNoRect | kEtoSmallChars);
    args.graphicsMode = f.i32();
    f.skip(8);  // scales
    if (!(options & kEtoNoRect)) args.box = f.rect();
    const std::uint64_t at = f.at();
    const bool small = (options & kEtoSmallChars) != 0;
    if (!in.fits(at, chars, small ? 1 : 2)) {
        in.fail();
        return args;
    }
    for (std::uint64_t i = 0; i < chars; ++i)
        args.text.push_back(small ? static_cast<char16_t>(in.u8(at + i)) : static_cast<char16_t>(in.u16(at + 2 * i)));
    return args;
}

// ExtCreateFontIndirectW: index, then a LOGFONTW (height, width, escapement,
// orientation, weight, italic, underline, strike-out, charset, three precision and
// quality bytes, pitch and family, face name of 32 characters).
FontArgs readFont(ByteReader& in) {
    Fields f = fields(in);
    FontArgs args;
    args.index = f.u32();
    args.height = f.i32();
    args.width = f.i32();
    args.escapement = f.i32();
    args.orientation = f.i32();
    args.weight = f.i32();
    args.italic = f.u8() != 0;
    args.underline = f.u8() != 0;
    args.strikeOut = f.u8() != 0;
    args.charset = f.u8();
    f.skip(3);  // output precision, clip precision, quality
    args.pitchAndFamily = f.u8();
    for (std::uint64_t i = 0; i < kFaceNameChars; ++i) {
        const char16_t c = static_cast<char16_t>(f.u16());
        if (c == 0) break;
        args.face.push_back(c);
    }
    return args;
}

// CreatePen: index, style, width as a point (its y unused), colour.
PenArgs readPen(ByteReader& in) {
    Fields f = fields(in);
    PenArgs args;
    args.index = f.u32();
    args.style = f.u32();
    args.width = f.i32();
    f.skip(4);
    args.color = f.u32();
    return args;
}

// ExtCreatePen: index, the fields of a pattern bitmap (not drawn), style, width, brush
// style, colour, hatch, then the user dash lengths.
bool readExtPen(ByteReader& in, Record& r) {
    Fields f = fields(in);
    PenArgs args;
    args.index = f.u32();
    f.skip(kRectBytes);
    args.style = f.u32();
    args.width = f.i32();
    args.brushStyle = f.u32();
    args.color = f.u32();
    args.hatch = f.u32();
    const std::uint64_t entries = f.u32();
    if (!in.fits(f.at(), entries, 4)) return false;
    for (std::uint64_t i = 0; i < entries; ++i) args.dashes.push_back(f.u32());
    r.args = std::move(args);
    return true;
}

// CreateMonoBrush, CreateDIBPatternBrushPt: index, usage, the bitmap's fields.
bool readPatternBrush(ByteReader& in, Record& r) {
    Fields f = fields(in);
    PatternBrushArgs args;
    args.index = f.u32();
    args.usage = f.u32();
    if (in.failed()) return false;
    args.pattern = readBitmap(in, f).bitmap;
    r.args = std::move(args);
    return true;
}

TransformArgs readTransform(ByteReader& in, bool withMode) {
    Fields f = fields(in);
    TransformArgs args;
    args.matrix = f.xform();
    if (withMode) args.mode = f.i32();
    return args;
}

PointArgs readPointArgs(ByteReader& in) { return {fields(in).point()}; }
ValueArgs readValue(ByteReader& in) { return {fields(in).i32()}; }
BoxArgs readBox(ByteReader& in) { return {fields(in).rect()}; }

// The operation each record type is read into, or None for those that draw nothing.
Op opOf(EmfRecord type) {
    switch (type) {
    case EmfRecord::Eof: return Op::Eof;
    case EmfRecord::PolyBezier: case EmfRecord::PolyBezier16: return Op::PolyBezier;
    case EmfRecord::Polygon: case EmfRecord::Polygon16: return Op::Polygon;
    case EmfRecord::Polyline: case EmfRecord::Polyline16: return Op::Polyline;
    case EmfRecord::PolyBezierTo: case EmfRecord::PolyBezierTo16: return Op::PolyBezierTo;
    case EmfRecord::PolylineTo: case EmfRecord::PolylineTo16: return Op::PolylineTo;
    case EmfRecord::PolyPolyline: case EmfRecord::PolyPolyline16: return Op::PolyPolyline;
    case EmfRecord::PolyPolygon: case EmfRecord::PolyPolygon16: return Op::PolyPolygon;
    case EmfRecord::PolyDraw: case EmfRecord::PolyDraw16: return Op::PolyDraw;
    case EmfRecord::SetWindowExt: return Op::SetWindowExt;
    case EmfRecord::SetWindowOrg: return Op::SetWindowOrg;
    case EmfRecord::SetViewportExt: return Op::SetViewportExt;
    case EmfRecord::SetViewportOrg: return Op::SetViewportOrg;
    case EmfRecord::SetBrushOrg: return Op::SetBrushOrg;
    case EmfRecord::OffsetClipRgn: return Op::OffsetClipRgn;
    case EmfRecord::MoveTo: return Op::MoveTo;
    case EmfRecord::LineTo: return Op::LineTo;
    case EmfRecord::SetPixel: return Op::SetPixel;
    case EmfRecord::SetMapMode: return Op::SetMapMode;
    case EmfRecord::SetBkMode: return Op::SetBkMode;
    case EmfRecord::SetPolyFillMode: return Op::SetPolyFillMode;
    case EmfRecord::SetRop2: return Op::SetRop2;
    case EmfRecord::SetStretchBltMode: return Op::SetStretchBltMode;
    case EmfRecord::SetTextAlign: return Op::SetTextAlign;
    case EmfRecord::SetTextColor: return Op::SetTextColor;
    case EmfRecord::SetBkColor: return Op::SetBkColor;
    case EmfRecord::RestoreDc: return Op::RestoreDc;
    case EmfRecord::SetArcDirection: return Op::SetArcDirection;
    case EmfRecord::SetMiterLimit: return Op::SetMiterLimit;
    case EmfRecord::SelectClipPath: return Op::SelectClipPath;
    case EmfRecord::SelectObject: return Op::SelectObject;
    case EmfRecord::DeleteObject: return Op::DeleteObject;
    case EmfRecord::ExcludeClipRect: return Op::ExcludeClipRect;
    case EmfRecord::IntersectClipRect: return Op::IntersectClipRect;
    case EmfRecord::Ellipse: return Op::Ellipse;
    case EmfRecord::Rectangle: return Op::Rectangle;
    case EmfRecord::ScaleViewportExt: return Op::ScaleViewportExt;
    case EmfRecord::ScaleWindowExt: return Op::ScaleWindowExt;
    case EmfRecord::RoundRect: return Op::RoundRect;
    case EmfRecord::Arc: return Op::Arc;
    case EmfRecord::Chord: return Op::Chord;
    case EmfRecord::Pie: return Op::Pie;
    case EmfRecord::ArcTo: return Op::ArcTo;
    case EmfRecord::SaveDc: return Op::SaveDc;
    case EmfRecord::BeginPath: return Op::BeginPath;
    case EmfRecord::EndPath: return Op::EndPath;
    case EmfRecord::CloseFigure: return Op::CloseFigure;
    case EmfRecord::FillPath: return Op::FillPath;
    case EmfRecord::StrokeAndFillPath: return Op::StrokeAndFillPath;
    case EmfRecord::StrokePath: return Op::StrokePath;
    case EmfRecord::FlattenPath: return Op::FlattenPath;
    case EmfRecord::WidenPath: return Op::WidenPath;
    case EmfRecord::AbortPath: return Op::AbortPath;
    case EmfRecord::SetWorldTransform: return Op::SetWorldTransform;
    case EmfRecord::ModifyWorldTransform: return Op::ModifyWorldTransform;
    case EmfRecord::CreatePen: return Op::CreatePen;
    case EmfRecord::ExtCreatePen: return Op::ExtCreatePen;
    case EmfRecord::CreateBrush: return Op::CreateBrush;
    case EmfRecord::CreateMonoBrush: return Op::CreateMonoBrush;
    case EmfRecord::CreateDibPatternBrushPt: return Op::CreateDibPatternBrush;
    case EmfRecord::ExtCreateFontIndirectW: return Op::CreateFont;
    case EmfRecord::AngleArc: return Op::AngleArc;
    case EmfRecord::FillRgn: return Op::FillRgn;
    case EmfRecord::FrameRgn: return Op::FrameRgn;
    case EmfRecord::InvertRgn: return Op::InvertRgn;
    case EmfRecord::PaintRgn: return Op::PaintRgn;
    case EmfRecord::ExtSelectClipRgn: return Op::ExtSelectClipRgn;
    case EmfRecord::BitBlt: return Op::BitBlt;
    case EmfRecord::StretchBlt: return Op::StretchBlt;
    case EmfRecord::AlphaBlend: return Op::AlphaBlend;
    case EmfRecord::TransparentBlt: return Op::TransparentBlt;
    case EmfRecord::MaskBlt: return Op::MaskBlt;
    case EmfRecord::PlgBlt: return Op::PlgBlt;
    case EmfRecord::SetDiBitsToDevice: return Op::SetDiBitsToDevice;
    case EmfRecord::StretchDiBits: return Op::StretchDiBits;
    case EmfRecord::GradientFill: return Op::GradientFill;
    case EmfRecord::ExtTextOutA: case EmfRecord::ExtTextOutW: case EmfRecord::PolyTextOutA: case EmfRecord::PolyTextOutW:
    case EmfRecord::SmallTextOut:
        return Op::ExtTextOut;
    default: return Op::None;  // comments, palettes, colour management and the rest draw nothing
    }
}

// Fills r (and, for a record that holds several, more) from one record; false when the
// record's fields do not fit it.
bool parseRecord(std::uint32_t typeNumber, ByteReader& in, Record& r, std::deque<Record>& more) {
    const EmfRecord type = static_cast<EmfRecord>(typeNumber);
    r.op = opOf(type);
    switch (type) {
    case EmfRecord::PolyBezier: case EmfRecord::Polygon: case EmfRecord::Polyline: case EmfRecord::PolyBezierTo:
    case EmfRecord::PolylineTo:
        r.args = readPoly(in, false);
        break;
    case EmfRecord::PolyBezier16: case EmfRecord::Polygon16: case EmfRecord::Polyline16: case EmfRecord::PolyBezierTo16:
    case EmfRecord::PolylineTo16:
        r.args = readPoly(in, true);
        break;
    case EmfRecord::PolyPolyline: case EmfRecord::PolyPolygon: r.args = readPolyPoly(in, false); break;
    case EmfRecord::PolyPolyline16: case EmfRecord::PolyPolygon16: r.args = readPolyPoly(in, true); break;
    case EmfRecord::PolyDraw: r.args = readPolyDraw(in, false); break;
    case EmfRecord::PolyDraw16: r.args = readPolyDraw(in, true); break;
    case EmfRecord::SetWindowExt: case EmfRecord::SetWindowOrg: case EmfRecord::SetViewportExt:
    case EmfRecord::SetViewportOrg: case EmfRecord::SetBrushOrg: case EmfRecord::OffsetClipRgn: case EmfRecord::MoveTo:
    case EmfRecord::LineTo:
        r.args = readPointArgs(in);
        break;
    case EmfRecord::SetPixel: {
        Fields f = fields(in);
        r.args = PixelArgs{f.point(), f.u32()};
        break;
    }
    case EmfRecord::SetMapMode: case EmfRecord::SetBkMode: case EmfRecord::SetPolyFillMode: case EmfRecord::SetRop2:
    case EmfRecord::SetStretchBltMode: case EmfRecord::SetTextAlign: case EmfRecord::SetTextColor:
    case EmfRecord::SetBkColor: case EmfRecord::RestoreDc: case EmfRecord::SetArcDirection:
    case EmfRecord::SetMiterLimit: case EmfRecord::SelectClipPath:
        r.args = readValue(in);
        break;
    case EmfRecord::SelectObject: case EmfRecord::DeleteObject: r.args = ObjectArgs{fields(in).u32()}; break;
    case EmfRecord::ExcludeClipRect: case EmfRecord::IntersectClipRect: case EmfRecord::Ellipse: case EmfRecord::Rectangle:
        r.args = readBox(in);
        break;
    case EmfRecord::ScaleViewportExt: case EmfRecord::ScaleWindowExt: {
        Fields f = fields(in);
        r.args = ScaleArgs{f.i32(), f.i32(), f.i32(), f.i32()};
        break;
    }
    case EmfRecord::RoundRect: {
        Fields f = fields(in);
        r.args = RoundRectArgs{f.rect(), f.point()};
        break;
    }
    case EmfRecord::Arc: case EmfRecord::Chord: case EmfRecord::Pie: case EmfRecord::ArcTo: {
        Fields f = fields(in);
        r.args = ArcArgs{f.rect(), f.point(), f.point()};
        break;
    }
    case EmfRecord::SaveDc: case EmfRecord::BeginPath: case EmfRecord::EndPath: case EmfRecord::CloseFigure:
    case EmfRecord::FillPath: case EmfRecord::StrokeAndFillPath: case EmfRecord::StrokePath: case EmfRecord::FlattenPath:
    case EmfRecord::WidenPath: case EmfRecord::AbortPath: case EmfRecord::Eof:
        break;
    case EmfRecord::SetWorldTransform: r.args = readTransform(in, false); break;
    case EmfRecord::ModifyWorldTransform: r.args = readTransform(in, true); break;
    case EmfRecord::CreatePen: r.args = readPen(in); break;
    case EmfRecord::ExtCreatePen:
        if (!readExtPen(in, r)) return false;
        break;
    case EmfRecord::CreateBrush: {
        Fields f = fields(in);
        r.args = BrushArgs{f.u32(), f.u32(), f.u32(), f.u32()};
        break;
    }
    case EmfRecord::CreateMonoBrush: case EmfRecord::CreateDibPatternBrushPt:
        if (!readPatternBrush(in, r)) return false;
        break;
    case EmfRecord::ExtCreateFontIndirectW: r.args = readFont(in); break;
    case EmfRecord::AngleArc: {
        Fields f = fields(in);
        r.args = AngleArcArgs{f.point(), f.u32(), f.f32(), f.f32()};
        break;
    }
    case EmfRecord::FillRgn: r.args = readPaintRegion(in, true, false); break;
    case EmfRecord::FrameRgn: r.args = readPaintRegion(in, true, true); break;
    case EmfRecord::InvertRgn: case EmfRecord::PaintRgn: r.args = readPaintRegion(in, false, false); break;
    case EmfRecord::ExtSelectClipRgn: {
        // Region size, mode, region in device units.
        Fields f = fields(in);
        const std::uint64_t regionBytes = f.u32();
        ClipRegionArgs args;
        args.mode = f.i32();
        args.hasRegion = regionBytes != 0;
        args.rects = readRegion(in, f.at(), regionBytes);
        r.args = std::move(args);
        break;
    }
    case EmfRecord::AlphaBlend: case EmfRecord::TransparentBlt: case EmfRecord::BitBlt: case EmfRecord::StretchBlt:
    case EmfRecord::MaskBlt:
        if (!readBlit(in, type, r)) return false;
        break;
    case EmfRecord::PlgBlt:
        if (!readParallelogramBlit(in, r)) return false;
        break;
    case EmfRecord::GradientFill: r.args = readGradient(in); break;
    case EmfRecord::SetDiBitsToDevice:
        if (!readSetDiBits(in, r)) return false;
        break;
    case EmfRecord::StretchDiBits:
        if (!readStretchDiBits(in, r)) return false;
        break;
    case EmfRecord::ExtTextOutA: r.args = readText(in, false); break;
    case EmfRecord::ExtTextOutW: r.args = readText(in, true); break;
    case EmfRecord::PolyTextOutA: readPolyText(in, r, more, false); break;
    case EmfRecord::PolyTextOutW: readPolyText(in, r, more, true); break;
    case EmfRecord::SmallTextOut: r.args = readSmallText(in); break;
    default:
        return false;
    }
    return !in.failed();
}

}  // namespace

bool looksLikeEmf(std::span<const std::uint8_t> file) {
    if (file.size() <= kDetectBytes) return false;
    ByteReader in(file);
    return in.u32(0) == static_cast<std::uint32_t>(EmfRecord::Header) && in.u32(kSignatureAt) == kSignature;
}

EmfLayout readEmfLayout(std::span<const std::uint8_t> file) {
    ByteReader in(file);
    EmfLayout layout;
    layout.totalBytes = in.u32(kTotalBytesAt);
    if (layout.totalBytes > file.size()) throw Error("Stream read error");
    const std::uint32_t headerBytes = in.u32(kRecordSizeAt);
    if (layout.totalBytes < kDetectBytes || headerBytes < kMinHeaderBytes || headerBytes > layout.totalBytes ||
        headerBytes % 4 != 0)
        invalid();

    MetafileInfo& info = layout.info;
    info.kind = MetafileKind::Enhanced;
    info.frame = Fields(in, kFrameAt).rect();
    info.handleCount = in.u16(kHandlesAt);
    info.referencePixels = Fields(in, kDevicePixelsAt).point();
    info.referenceMillimetres = Fields(in, kDeviceMillimetresAt).point();
    if (info.referencePixels.x <= 0 || info.referencePixels.y <= 0 || info.referenceMillimetres.x <= 0 ||
        info.referenceMillimetres.y <= 0 || info.handleCount == 0 || info.handleCount > kMaxHandles)
        invalid();
    const std::int64_t width = static_cast<std::int64_t>(info.frame.right) - info.frame.left;
    const std::int64_t height = static_cast<std::int64_t>(info.frame.bottom) - info.frame.top;
    if (width > INT32_MAX || width < INT32_MIN || height > INT32_MAX || height < INT32_MIN) invalid();
    info.nominalWidth = static_cast<std::int32_t>(width);
    info.nominalHeight = static_cast<std::int32_t>(height);
    info.widthPixels = mulDivRound(width, info.referencePixels.x, 100ll * info.referenceMillimetres.x);
    info.heightPixels = mulDivRound(height, info.referencePixels.y, 100ll * info.referenceMillimetres.y);

    // The chain of records must end exactly at the total size, each size in range.
    std::uint64_t offset = headerBytes;
    while (offset < layout.totalBytes) {
        if (layout.totalBytes - offset < kRecordHeadBytes) invalid();
        const std::uint32_t size = in.u32(offset + kRecordSizeAt);
        if (size < kRecordHeadBytes || size % 4 != 0 || size > layout.totalBytes - offset) invalid();
        offset += size;
    }
    return layout;
}

EmfRecordReader::EmfRecordReader(std::span<const std::uint8_t> emf) : emf_(emf) {
    ByteReader in(emf_);
    offset_ = in.u32(kRecordSizeAt);
}

bool EmfRecordReader::next(Record& out) {
    if (!pending_.empty()) {
        out = std::move(pending_.front());
        pending_.pop_front();
        return true;
    }
    while (offset_ + kRecordHeadBytes <= emf_.size()) {
        ByteReader head(emf_.subspan(static_cast<std::size_t>(offset_)));
        const std::uint32_t type = head.u32(0);
        const std::uint64_t size = head.u32(kRecordSizeAt);
        if (size < kRecordHeadBytes || size > emf_.size() - offset_) return false;
        ByteReader in(emf_.subspan(static_cast<std::size_t>(offset_), static_cast<std::size_t>(size)));
        offset_ += size;
        out = Record{};
        pending_.clear();
        if (parseRecord(type, in, out, pending_)) return true;
        pending_.clear();
    }
    return false;
}

}  // namespace formats::metafile
