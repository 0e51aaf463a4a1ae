// The enhanced metafile records that carry more than a few fixed fields: polygons,
// regions, bitmaps, gradients, text, fonts, pens and pattern brushes.

#include "formats/metafile/emf_records.h"

#include <algorithm>
#include <optional>

#include "formats/metafile/dib.h"
#include "formats/metafile/emf_fields.h"
#include "formats/metafile/gdi.h"

namespace formats::metafile {

using platform::Raster;

namespace {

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

}  // namespace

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

namespace {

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
    if (std::optional<Raster> raster = tryDecodeDib(header, bits))
        out.bitmap = std::make_shared<const Raster>(std::move(*raster));
    return out;
}

void attach(BlitArgs& args, EmbeddedBitmap embedded) {
    args.bitmap = std::move(embedded.bitmap);
    args.bottomUp = embedded.bottomUp;
}

}  // namespace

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

// SetDIBitsToDevice and StretchDIBits: bounds, destination x, y, source x, y, width,
// height, the bitmap's fields, usage; StretchDIBits then the raster operation and the
// destination width and height, SetDIBitsToDevice draws a copy at the source's size.
bool readDiBits(ByteReader& in, bool stretch, Record& r) {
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
    args.rop = stretch ? f.u32() : kSrcCopy;
    args.width = stretch ? f.i32() : args.sourceWidth;
    args.height = stretch ? f.i32() : args.sourceHeight;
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

namespace {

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

}  // namespace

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

}  // namespace formats::metafile
