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

IntRect rectAt(ByteReader& in, std::uint64_t at) {
    return {in.i32(at), in.i32(at + 4), in.i32(at + 8), in.i32(at + 12)};
}

void readPoints(ByteReader& in, Record& r, std::uint64_t at, std::uint64_t count, bool small) {
    const std::uint64_t pointBytes = small ? 4 : 8;
    if (!in.fits(at, count, pointBytes)) {
        in.fail();
        return;
    }
    r.points.resize(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t p = at + i * pointBytes;
        r.points[i] = small ? Point{in.i16(p), in.i16(p + 2)} : Point{in.i32(p), in.i32(p + 4)};
    }
}

void readPoly(ByteReader& in, Record& r, Op op, bool small) {
    r.op = op;
    readPoints(in, r, 28, in.u32(24), small);
}

void readPolyPoly(ByteReader& in, Record& r, Op op, bool small) {
    r.op = op;
    const std::uint64_t figures = in.u32(24);
    const std::uint64_t total = in.u32(28);
    if (!in.fits(32, figures, 4)) return in.fail();
    std::uint64_t sum = 0;
    r.counts.resize(static_cast<std::size_t>(figures));
    for (std::uint64_t i = 0; i < figures; ++i) {
        r.counts[i] = in.u32(32 + 4 * i);
        sum += r.counts[i];
    }
    if (sum != total) return in.fail();
    readPoints(in, r, 32 + 4 * figures, total, small);
}

void readPolyDraw(ByteReader& in, Record& r, bool small) {
    r.op = Op::PolyDraw;
    const std::uint64_t count = in.u32(24);
    readPoints(in, r, 28, count, small);
    const std::uint64_t typesAt = 28 + count * (small ? 4 : 8);
    const std::span<const std::uint8_t> types = in.span(typesAt, count);
    r.counts.assign(types.begin(), types.end());
}

void readXform(ByteReader& in, Record& r, std::uint64_t at) {
    for (std::size_t i = 0; i < 6; ++i) r.real[i] = in.f32(at + 4 * i);
}

// A region's rectangles (RGNDATA: a 32-byte header with the count, then the rectangles).
void readRegion(ByteReader& in, Record& r, std::uint64_t at, std::uint64_t bytes) {
    if (!in.fits(at, bytes, 1)) return in.fail();
    if (bytes == 0) return;
    const std::uint64_t headerSize = in.u32(at);
    const std::uint64_t count = in.u32(at + 8);
    if (headerSize != 32 || count > (bytes - std::min<std::uint64_t>(bytes, 32)) / 16) return in.fail();
    r.rects.resize(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) r.rects[i] = rectAt(in, at + 32 + 16 * i);
}

// A bitmap given by offsets and sizes of its header and bits inside the record.
std::shared_ptr<const Raster> bitmapAt(ByteReader& in, std::uint64_t fieldsAt) {
    const std::uint64_t headerAt = in.u32(fieldsAt);
    const std::uint64_t headerBytes = in.u32(fieldsAt + 4);
    const std::uint64_t bitsAt = in.u32(fieldsAt + 8);
    const std::uint64_t bitsBytes = in.u32(fieldsAt + 12);
    if (headerBytes == 0) return nullptr;
    const auto header = in.span(headerAt, headerBytes);
    const auto bits = in.span(bitsAt, bitsBytes);
    if (in.failed()) return nullptr;
    if (std::optional<Raster> raster = tryDecodeDib(header, bits)) return std::make_shared<const Raster>(std::move(*raster));
    return nullptr;
}

void readGradient(ByteReader& in, Record& r) {
    r.op = Op::GradientFill;
    const std::uint64_t vertices = in.u32(24);
    const std::uint64_t shapes = in.u32(28);
    r.v[0] = in.i32(32);
    const std::uint64_t perShape = r.v[0] == kGradientTriangle ? 3 : 2;
    if (!in.fits(36, vertices, 16) || !in.fits(36 + 16 * vertices, shapes, 4 * perShape)) return in.fail();
    for (std::uint64_t i = 0; i < vertices; ++i) {
        const std::uint64_t at = 36 + 16 * i;
        r.points.push_back({in.i32(at), in.i32(at + 4)});
        r.counts.push_back((in.u16(at + 8) >> 8) | ((in.u16(at + 10) >> 8) << 8) | ((in.u16(at + 12) >> 8) << 16));
    }
    const std::uint64_t indicesAt = 36 + 16 * vertices;
    for (std::uint64_t i = 0; i < shapes * perShape; ++i) {
        const std::uint32_t index = in.u32(indicesAt + 4 * i);
        if (index >= vertices) return in.fail();
        r.dx.push_back(static_cast<std::int32_t>(index));
    }
}

void readBitmap(ByteReader& in, Record& r, std::uint64_t fieldsAt) {
    const std::uint64_t headerAt = in.u32(fieldsAt);
    const std::uint64_t headerBytes = in.u32(fieldsAt + 4);
    const std::uint64_t bitsAt = in.u32(fieldsAt + 8);
    const std::uint64_t bitsBytes = in.u32(fieldsAt + 12);
    if (headerBytes == 0) return;
    const auto header = in.span(headerAt, headerBytes);
    const auto bits = in.span(bitsAt, bitsBytes);
    if (in.failed()) return;
    r.v[11] = dibIsBottomUp(header);
    if (std::optional<Raster> raster = tryDecodeDib(header, bits)) r.bitmap = std::make_shared<const Raster>(std::move(*raster));
}

// One text item (EMRTEXT: reference point, character count, string offset, options,
// rectangle, advances offset) at byte `at`, with the graphics mode read before it.
void readTextItem(ByteReader& in, Record& r, bool wide, std::int32_t graphicsMode, std::uint64_t at) {
    r.op = Op::ExtTextOut;
    r.v[7] = graphicsMode;
    r.v[0] = in.i32(at);
    r.v[1] = in.i32(at + 4);
    const std::uint64_t chars = in.u32(at + 8);
    const std::uint64_t stringAt = in.u32(at + 12);
    r.v[2] = in.i32(at + 16);
    const IntRect box = rectAt(in, at + 20);
    r.v[3] = box.left;
    r.v[4] = box.top;
    r.v[5] = box.right;
    r.v[6] = box.bottom;
    const std::uint64_t dxAt = in.u32(at + 36);
    if (!in.fits(stringAt, chars, wide ? 2 : 1)) return in.fail();
    r.text.resize(static_cast<std::size_t>(chars));
    for (std::uint64_t i = 0; i < chars; ++i)
        r.text[i] = wide ? static_cast<char16_t>(in.u16(stringAt + 2 * i)) : static_cast<char16_t>(in.u8(stringAt + i));
    const std::uint64_t dxCount = (static_cast<std::uint32_t>(r.v[2]) & kEtoPdy) ? 2 * chars : chars;
    if (dxAt != 0 && chars != 0 && in.fits(dxAt, dxCount, 4)) {
        r.dx.resize(static_cast<std::size_t>(dxCount));
        for (std::uint64_t i = 0; i < dxCount; ++i) r.dx[i] = in.i32(dxAt + 4 * i);
    }
}

void readText(ByteReader& in, Record& r, bool wide) { readTextItem(in, r, wide, in.i32(24), 36); }

// PolyTextOut: a count of text items behind the graphics mode and scales, each drawn as
// one ExtTextOut.
void readPolyText(ByteReader& in, Record& r, std::deque<Record>& more, bool wide) {
    const std::int32_t graphicsMode = in.i32(24);
    const std::uint64_t items = in.u32(36);
    if (items == 0 || !in.fits(40, items, 40)) return in.fail();
    readTextItem(in, r, wide, graphicsMode, 40);
    for (std::uint64_t i = 1; i < items && !in.failed(); ++i) {
        Record item;
        readTextItem(in, item, wide, graphicsMode, 40 + 40 * i);
        more.push_back(std::move(item));
    }
}

// SmallTextOut: reference point, character count, options, graphics mode and scales, a
// rectangle unless the options say there is none, then 8-bit or 16-bit characters.
void readSmallText(ByteReader& in, Record& r) {
    r.op = Op::ExtTextOut;
    r.v[0] = in.i32(8);
    r.v[1] = in.i32(12);
    const std::uint64_t chars = in.u32(16);
    const std::uint32_t options = in.u32(20);
    r.v[2] = static_cast<std::int32_t>(options & ~(kEtoNoRect | kEtoSmallChars));
    r.v[7] = in.i32(24);
    std::uint64_t at = 36;
    if (!(options & kEtoNoRect)) {
        const IntRect box = rectAt(in, 36);
        r.v[3] = box.left;
        r.v[4] = box.top;
        r.v[5] = box.right;
        r.v[6] = box.bottom;
        at = 52;
    }
    const bool small = (options & kEtoSmallChars) != 0;
    if (!in.fits(at, chars, small ? 1 : 2)) return in.fail();
    for (std::uint64_t i = 0; i < chars; ++i)
        r.text.push_back(small ? static_cast<char16_t>(in.u8(at + i)) : static_cast<char16_t>(in.u16(at + 2 * i)));
}

void readFont(ByteReader& in, Record& r) {
    r.op = Op::CreateFont;
    r.v[0] = in.i32(8);
    for (std::size_t i = 0; i < 5; ++i) r.v[1 + i] = in.i32(12 + 4 * i);
    r.v[6] = in.u8(32);
    r.v[7] = in.u8(33);
    r.v[8] = in.u8(34);
    r.v[9] = in.u8(35);
    r.v[10] = in.u8(39);
    for (std::uint64_t i = 0; i < 32; ++i) {
        const char16_t c = static_cast<char16_t>(in.u16(40 + 2 * i));
        if (c == 0) break;
        r.text.push_back(c);
    }
}

void scalars(ByteReader& in, Record& r, Op op, int count) {
    r.op = op;
    for (int i = 0; i < count; ++i) r.v[static_cast<std::size_t>(i)] = in.i32(8 + 4 * static_cast<std::uint64_t>(i));
}

// Fills r (and, for a record that holds several, more) from one record; false when the
// record's fields do not fit it.
bool parseRecord(std::uint32_t type, ByteReader& in, Record& r, std::deque<Record>& more) {
    switch (static_cast<EmfRecord>(type)) {
    case EmfRecord::PolyBezier: readPoly(in, r, Op::PolyBezier, false); break;
    case EmfRecord::Polygon: readPoly(in, r, Op::Polygon, false); break;
    case EmfRecord::Polyline: readPoly(in, r, Op::Polyline, false); break;
    case EmfRecord::PolyBezierTo: readPoly(in, r, Op::PolyBezierTo, false); break;
    case EmfRecord::PolylineTo: readPoly(in, r, Op::PolylineTo, false); break;
    case EmfRecord::PolyBezier16: readPoly(in, r, Op::PolyBezier, true); break;
    case EmfRecord::Polygon16: readPoly(in, r, Op::Polygon, true); break;
    case EmfRecord::Polyline16: readPoly(in, r, Op::Polyline, true); break;
    case EmfRecord::PolyBezierTo16: readPoly(in, r, Op::PolyBezierTo, true); break;
    case EmfRecord::PolylineTo16: readPoly(in, r, Op::PolylineTo, true); break;
    case EmfRecord::PolyPolyline: readPolyPoly(in, r, Op::PolyPolyline, false); break;
    case EmfRecord::PolyPolygon: readPolyPoly(in, r, Op::PolyPolygon, false); break;
    case EmfRecord::PolyPolyline16: readPolyPoly(in, r, Op::PolyPolyline, true); break;
    case EmfRecord::PolyPolygon16: readPolyPoly(in, r, Op::PolyPolygon, true); break;
    case EmfRecord::PolyDraw: readPolyDraw(in, r, false); break;
    case EmfRecord::PolyDraw16: readPolyDraw(in, r, true); break;
    case EmfRecord::SetWindowExt: case EmfRecord::SetWindowOrg: case EmfRecord::SetViewportExt: case EmfRecord::SetViewportOrg: case EmfRecord::SetBrushOrg: case EmfRecord::OffsetClipRgn: case EmfRecord::MoveTo: case EmfRecord::LineTo:
        scalars(in, r, static_cast<Op>(type), 2);
        break;
    case EmfRecord::SetPixel: scalars(in, r, Op::SetPixel, 3); break;
    case EmfRecord::SetMapMode: case EmfRecord::SetBkMode: case EmfRecord::SetPolyFillMode: case EmfRecord::SetRop2: case EmfRecord::SetStretchBltMode: case EmfRecord::SetTextAlign: case EmfRecord::SetTextColor: case EmfRecord::SetBkColor: case EmfRecord::RestoreDc: case EmfRecord::SelectObject: case EmfRecord::DeleteObject:
    case EmfRecord::SetArcDirection: case EmfRecord::SetMiterLimit: case EmfRecord::SelectClipPath:
        scalars(in, r, static_cast<Op>(type), 1);
        break;
    case EmfRecord::ExcludeClipRect: case EmfRecord::IntersectClipRect: case EmfRecord::Ellipse: case EmfRecord::Rectangle: scalars(in, r, static_cast<Op>(type), 4); break;
    case EmfRecord::ScaleViewportExt: case EmfRecord::ScaleWindowExt: scalars(in, r, static_cast<Op>(type), 4); break;
    case EmfRecord::RoundRect: scalars(in, r, Op::RoundRect, 6); break;
    case EmfRecord::Arc: case EmfRecord::Chord: case EmfRecord::Pie: case EmfRecord::ArcTo: scalars(in, r, static_cast<Op>(type), 8); break;
    case EmfRecord::SaveDc: case EmfRecord::BeginPath: case EmfRecord::EndPath: case EmfRecord::CloseFigure: case EmfRecord::FillPath: case EmfRecord::StrokeAndFillPath: case EmfRecord::StrokePath: case EmfRecord::FlattenPath: case EmfRecord::WidenPath: case EmfRecord::AbortPath: case EmfRecord::Eof:
        r.op = static_cast<Op>(type);
        break;
    case EmfRecord::SetWorldTransform: r.op = Op::SetWorldTransform; readXform(in, r, 8); break;
    case EmfRecord::ModifyWorldTransform: r.op = Op::ModifyWorldTransform; readXform(in, r, 8); r.v[0] = in.i32(32); break;
    case EmfRecord::CreatePen:
        r.op = Op::CreatePen;
        r.v[0] = in.i32(8);
        r.v[1] = in.i32(12);
        r.v[2] = in.i32(16);
        r.v[3] = in.i32(24);
        break;
    case EmfRecord::CreateBrush: scalars(in, r, Op::CreateBrush, 4); break;
    case EmfRecord::AngleArc:
        r.op = Op::AngleArc;
        r.v[0] = in.i32(8);
        r.v[1] = in.i32(12);
        r.v[2] = in.i32(16);
        r.real[0] = in.f32(20);
        r.real[1] = in.f32(24);
        break;
    case EmfRecord::FillRgn: r.op = Op::FillRgn; r.v[0] = in.i32(28); readRegion(in, r, 32, in.u32(24)); break;
    case EmfRecord::FrameRgn:
        r.op = Op::FrameRgn;
        r.v[0] = in.i32(28);
        r.v[1] = in.i32(32);
        r.v[2] = in.i32(36);
        readRegion(in, r, 40, in.u32(24));
        break;
    case EmfRecord::InvertRgn: case EmfRecord::PaintRgn: r.op = static_cast<Op>(type); readRegion(in, r, 28, in.u32(24)); break;
    case EmfRecord::ExtSelectClipRgn:
        r.op = Op::ExtSelectClipRgn;
        r.v[0] = in.i32(12);
        r.v[1] = in.u32(8) != 0;
        readRegion(in, r, 16, in.u32(8));
        break;
    case EmfRecord::AlphaBlend: case EmfRecord::TransparentBlt: case EmfRecord::BitBlt: case EmfRecord::StretchBlt: {
        r.op = static_cast<Op>(type);
        for (std::size_t i = 0; i < 4; ++i) r.v[i] = in.i32(24 + 4 * i);
        r.v[4] = in.i32(40);
        r.v[5] = in.i32(44);
        r.v[6] = in.i32(48);
        readXform(in, r, 52);
        r.v[9] = in.i32(80);
        const bool stretch = type != static_cast<std::uint32_t>(EmfRecord::BitBlt);
        r.v[7] = stretch ? in.i32(100) : r.v[2];
        r.v[8] = stretch ? in.i32(104) : r.v[3];
        if (in.failed()) return false;
        readBitmap(in, r, 84);
        break;
    }
    case EmfRecord::MaskBlt:
        r.op = Op::MaskBlt;
        for (std::size_t i = 0; i < 4; ++i) r.v[i] = in.i32(24 + 4 * i);
        r.v[4] = in.i32(40);
        r.v[5] = in.i32(44);
        r.v[6] = in.i32(48);
        readXform(in, r, 52);
        r.v[7] = r.v[2];
        r.v[8] = r.v[3];
        r.v[9] = in.i32(80);
        if (in.failed()) return false;
        readBitmap(in, r, 84);
        r.mask = bitmapAt(in, 112);  // after the mask's x, y and usage
        break;
    case EmfRecord::PlgBlt:
        r.op = Op::PlgBlt;
        readPoints(in, r, 24, 3, false);
        r.v[4] = kSrcCopy;
        r.v[5] = in.i32(48);
        r.v[6] = in.i32(52);
        r.v[7] = in.i32(56);
        r.v[8] = in.i32(60);
        r.v[9] = in.i32(92);
        if (in.failed()) return false;
        readBitmap(in, r, 96);
        r.mask = bitmapAt(in, 124);
        break;
    case EmfRecord::GradientFill: readGradient(in, r); break;
    case EmfRecord::SetDiBitsToDevice:
        r.op = Op::SetDiBitsToDevice;
        r.v[0] = in.i32(24);
        r.v[1] = in.i32(28);
        r.v[2] = in.i32(40);
        r.v[3] = in.i32(44);
        r.v[4] = kSrcCopy;
        r.v[5] = in.i32(32);
        r.v[6] = in.i32(36);
        r.v[7] = r.v[2];
        r.v[8] = r.v[3];
        r.v[9] = in.i32(64);
        if (in.failed()) return false;
        readBitmap(in, r, 48);
        break;
    case EmfRecord::StretchDiBits:
        r.op = Op::StretchDiBits;
        r.v[0] = in.i32(24);
        r.v[1] = in.i32(28);
        r.v[2] = in.i32(72);
        r.v[3] = in.i32(76);
        r.v[4] = in.i32(68);
        r.v[5] = in.i32(32);
        r.v[6] = in.i32(36);
        r.v[7] = in.i32(40);
        r.v[8] = in.i32(44);
        r.v[9] = in.i32(64);
        if (in.failed()) return false;
        readBitmap(in, r, 48);
        break;
    case EmfRecord::ExtCreateFontIndirectW: readFont(in, r); break;
    case EmfRecord::ExtTextOutA: readText(in, r, false); break;
    case EmfRecord::ExtTextOutW: readText(in, r, true); break;
    case EmfRecord::PolyTextOutA: readPolyText(in, r, more, false); break;
    case EmfRecord::PolyTextOutW: readPolyText(in, r, more, true); break;
    case EmfRecord::SmallTextOut: readSmallText(in, r); break;
    case EmfRecord::CreateMonoBrush: case EmfRecord::CreateDibPatternBrushPt:
        r.op = type == static_cast<std::uint32_t>(EmfRecord::CreateMonoBrush) ? Op::CreateMonoBrush : Op::CreateDibPatternBrush;
        r.v[0] = in.i32(8);
        r.v[1] = in.i32(12);
        if (in.failed()) return false;
        readBitmap(in, r, 16);
        break;
    case EmfRecord::ExtCreatePen: {
        r.op = Op::ExtCreatePen;
        r.v[0] = in.i32(8);
        r.v[1] = in.i32(28);
        r.v[2] = in.i32(32);
        r.v[3] = in.i32(40);
        r.v[4] = in.i32(36);
        r.v[5] = in.i32(44);
        const std::uint64_t entries = in.u32(48);
        if (!in.fits(52, entries, 4)) return false;
        for (std::uint64_t i = 0; i < entries; ++i) r.counts.push_back(in.u32(52 + 4 * i));
        break;
    }
    default:
        return false;  // comments, palettes, colour management and the rest draw nothing
    }
    return !in.failed();
}

}  // namespace

bool looksLikeEmf(std::span<const std::uint8_t> file) {
    if (file.size() <= kDetectBytes) return false;
    ByteReader in(file);
    return in.u32(0) == static_cast<std::uint32_t>(EmfRecord::Header) && in.u32(40) == kSignature;
}

EmfLayout readEmfLayout(std::span<const std::uint8_t> file) {
    ByteReader in(file);
    EmfLayout layout;
    layout.totalBytes = in.u32(48);
    if (layout.totalBytes > file.size()) throw Error("Stream read error");
    const std::uint32_t headerBytes = in.u32(4);
    if (layout.totalBytes < kDetectBytes || headerBytes < kMinHeaderBytes || headerBytes > layout.totalBytes ||
        headerBytes % 4 != 0)
        invalid();

    MetafileInfo& info = layout.info;
    info.kind = MetafileKind::Enhanced;
    info.frame = rectAt(in, 24);
    info.handleCount = in.u16(56);
    info.referencePixels = {in.i32(72), in.i32(76)};
    info.referenceMillimetres = {in.i32(80), in.i32(84)};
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
        if (layout.totalBytes - offset < 8) invalid();
        const std::uint32_t size = in.u32(offset + 4);
        if (size < 8 || size % 4 != 0 || size > layout.totalBytes - offset) invalid();
        offset += size;
    }
    return layout;
}

EmfRecordReader::EmfRecordReader(std::span<const std::uint8_t> emf) : emf_(emf) {
    ByteReader in(emf_);
    offset_ = in.u32(4);
}

bool EmfRecordReader::next(Record& out) {
    if (!pending_.empty()) {
        out = std::move(pending_.front());
        pending_.pop_front();
        return true;
    }
    while (offset_ + 8 <= emf_.size()) {
        ByteReader head(emf_.subspan(static_cast<std::size_t>(offset_)));
        const std::uint32_t type = head.u32(0);
        const std::uint64_t size = head.u32(4);
        if (size < 8 || size > emf_.size() - offset_) return false;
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
