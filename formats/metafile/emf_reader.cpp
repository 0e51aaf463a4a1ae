// Enhanced metafiles: the header, the chain of records, and the dispatch of each record
// type to its typed form (the readers of the larger records are in emf_records.cpp).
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
#include "formats/metafile/emf_fields.h"
#include "formats/metafile/emf_records.h"
#include "formats/metafile/gdi.h"

namespace formats::metafile {

using platform::Error;
namespace {

// Recognises an enhanced metafile, checks its header and record sizes, then hands out its records
// one at a time in typed form. readEmfLayout walks the whole chain of sizes without looking at the
// contents; EmfRecordReader walks it again and gives parseRecord a ByteReader that covers one
// record. The field readers share that ByteReader and mark it failed when something does not fit,
// so a bad record is dropped as a whole. Records that are dropped or draw nothing are skipped and
// reading goes on with the next. The later items of a record that holds several wait in a queue,
// which is emptied before the next record is read.
constexpr std::uint32_t kSignature = 0x464D4520u;  // " EMF"
// Also covers the header fields read here: the last, the millimetre pair at byte 80, ends at byte
// 88.
constexpr std::uint32_t kMinHeaderBytes = 88;
// Where the header's fields sit; every record has its size at kRecordSizeAt.
constexpr std::uint64_t kRecordSizeAt = 4;
constexpr std::uint64_t kFrameAt = 24;
constexpr std::uint64_t kSignatureAt = 40;
constexpr std::uint64_t kTotalBytesAt = 48;
constexpr std::uint64_t kHandlesAt = 56;
constexpr std::uint64_t kDevicePixelsAt = 72;
constexpr std::uint64_t kDeviceMillimetresAt = 80;
// Detection wants more bytes than this, while readEmfLayout accepts a total of exactly this many.
constexpr std::size_t kDetectBytes = 100;
constexpr std::uint32_t kMaxHandles = 0xFFFF;

[[noreturn]] void invalid() { throw Error("Metafile is not valid"); }

// value x numerator / denominator rounded to nearest, refused when past 32 bits; the
// product of 32-bit inputs cannot overflow.
std::int32_t mulDivRound(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
    // The denominator must not be zero; readEmfLayout refuses sizes of zero or less before it
    // calls this.
    const std::int64_t q = roundedDivide(value * numerator, denominator);
    if (q > INT32_MAX || q < INT32_MIN) invalid();
    return static_cast<std::int32_t>(q);
}

// The mode follows the matrix in the record and is read only for ModifyWorldTransform; for
// SetWorldTransform args.mode keeps its default.
TransformArgs readTransform(ByteReader& in, bool withMode) {
    Fields f = fields(in);
    TransformArgs args;
    args.matrix = f.xform();
    if (withMode) args.mode = f.i32();
    return args;
}

PointArgs readPointArgs(ByteReader& in) { return {fields(in).point()}; }
// Colours and modes alike pass through as one signed 32-bit value, so a consumer that needs the
// bits of a colour has to convert it back.
ValueArgs readValue(ByteReader& in) { return {fields(in).i32()}; }
BoxArgs readBox(ByteReader& in) { return {fields(in).rect()}; }

// The operation each record type is read into, or None for those that draw nothing.
Op opOf(EmfRecord type) {
    // A type needs a case both here and in parseRecord: with one only here the record is dropped
    // by parseRecord's default, with one only there it arrives as Op::None.
    switch (type) {
    case EmfRecord::Eof: return Op::Eof;
    case EmfRecord::PolyBezier:
    case EmfRecord::PolyBezier16: return Op::PolyBezier;
    case EmfRecord::Polygon:
    case EmfRecord::Polygon16: return Op::Polygon;
    case EmfRecord::Polyline:
    case EmfRecord::Polyline16: return Op::Polyline;
    case EmfRecord::PolyBezierTo:
    case EmfRecord::PolyBezierTo16: return Op::PolyBezierTo;
    case EmfRecord::PolylineTo:
    case EmfRecord::PolylineTo16: return Op::PolylineTo;
    case EmfRecord::PolyPolyline:
    case EmfRecord::PolyPolyline16: return Op::PolyPolyline;
    case EmfRecord::PolyPolygon:
    case EmfRecord::PolyPolygon16: return Op::PolyPolygon;
    case EmfRecord::PolyDraw:
    case EmfRecord::PolyDraw16: return Op::PolyDraw;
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
    case EmfRecord::SetTextJustification: return Op::SetTextJustification;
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
    // The five text records share one operation, since each is read into TextArgs, and a
    // PolyTextOut is split into separate items.
    case EmfRecord::ExtTextOutA:
    case EmfRecord::ExtTextOutW:
    case EmfRecord::PolyTextOutA:
    case EmfRecord::PolyTextOutW:
    case EmfRecord::SmallTextOut: return Op::ExtTextOut;
    default: return Op::None;  // comments, palettes, colour management and the rest draw nothing
    }
}

// Fills r (and, for a record that holds several, more) from one record; false when the
// record's fields do not fit it.
bool parseRecord(std::uint32_t typeNumber, ByteReader& in, Record& r, std::deque<Record>& more) {
    const EmfRecord type = static_cast<EmfRecord>(typeNumber);
    // Set before the arguments are read, so r is already changed when the parse fails; next()
    // resets it before each attempt.
    r.op = opOf(type);
    switch (type) {
    case EmfRecord::PolyBezier:
    case EmfRecord::Polygon:
    case EmfRecord::Polyline:
    case EmfRecord::PolyBezierTo:
    case EmfRecord::PolylineTo: r.args = readPoly(in, false); break;
    case EmfRecord::PolyBezier16:
    case EmfRecord::Polygon16:
    case EmfRecord::Polyline16:
    case EmfRecord::PolyBezierTo16:
    // The flag makes each point 4 bytes instead of 8 and sign-extends its coordinates, so a stored
    // 0xFFFF becomes -1.
    case EmfRecord::PolylineTo16: r.args = readPoly(in, true); break;
    case EmfRecord::PolyPolyline:
    case EmfRecord::PolyPolygon: r.args = readPolyPoly(in, false); break;
    case EmfRecord::PolyPolyline16:
    // Only the points shrink in the 16-bit form; the figure sizes stay 32-bit. Sizes that do not
    // add up to the point count fail the record.
    case EmfRecord::PolyPolygon16: r.args = readPolyPoly(in, true); break;
    case EmfRecord::PolyDraw: r.args = readPolyDraw(in, false); break;
    // The type bytes start right after the points, so the flag moves them too: with 5 points they
    // begin 20 bytes after the first point here, but 40 in the 32-bit form.
    case EmfRecord::PolyDraw16: r.args = readPolyDraw(in, true); break;
    case EmfRecord::SetWindowExt:
    case EmfRecord::SetWindowOrg:
    case EmfRecord::SetViewportExt:
    case EmfRecord::SetViewportOrg:
    case EmfRecord::SetBrushOrg:
    case EmfRecord::OffsetClipRgn:
    case EmfRecord::MoveTo:
    case EmfRecord::LineTo:
    case EmfRecord::SetTextJustification: r.args = readPointArgs(in); break;
    case EmfRecord::SetPixel: {
        Fields f = fields(in);
        // Braces matter here and in the cases below: a braced list is evaluated from left to
        // right, which keeps the reads in record order. Arguments of an ordinary call have no such
        // order.
        r.args = PixelArgs{f.point(), f.u32()};
        break;
    }
    case EmfRecord::SetMapMode:
    case EmfRecord::SetBkMode:
    case EmfRecord::SetPolyFillMode:
    case EmfRecord::SetRop2:
    case EmfRecord::SetStretchBltMode:
    case EmfRecord::SetTextAlign:
    case EmfRecord::SetTextColor:
    case EmfRecord::SetBkColor:
    case EmfRecord::RestoreDc:
    case EmfRecord::SetArcDirection:
    case EmfRecord::SetMiterLimit:
    case EmfRecord::SelectClipPath: r.args = readValue(in); break;
    case EmfRecord::SelectObject:
    // Read as unsigned because the handles of stock objects have the top bit set.
    case EmfRecord::DeleteObject: r.args = ObjectArgs{fields(in).u32()}; break;
    case EmfRecord::ExcludeClipRect:
    case EmfRecord::IntersectClipRect:
    case EmfRecord::Ellipse:
    case EmfRecord::Rectangle: r.args = readBox(in); break;
    case EmfRecord::ScaleViewportExt:
    case EmfRecord::ScaleWindowExt: {
        Fields f = fields(in);
        r.args = ScaleArgs{f.i32(), f.i32(), f.i32(), f.i32()};
        break;
    }
    case EmfRecord::RoundRect: {
        Fields f = fields(in);
        r.args = RoundRectArgs{f.rect(), f.point()};
        break;
    }
    case EmfRecord::Arc:
    case EmfRecord::Chord:
    case EmfRecord::Pie:
    case EmfRecord::ArcTo: {
        Fields f = fields(in);
        r.args = ArcArgs{f.rect(), f.point(), f.point()};
        break;
    }
    // These operations have no arguments, so r.args stays as next() reset it.
    case EmfRecord::SaveDc:
    case EmfRecord::BeginPath:
    case EmfRecord::EndPath:
    case EmfRecord::CloseFigure:
    case EmfRecord::FillPath:
    case EmfRecord::StrokeAndFillPath:
    case EmfRecord::StrokePath:
    case EmfRecord::FlattenPath:
    case EmfRecord::WidenPath:
    case EmfRecord::AbortPath:
    case EmfRecord::Eof: break;
    case EmfRecord::SetWorldTransform: r.args = readTransform(in, false); break;
    case EmfRecord::ModifyWorldTransform: r.args = readTransform(in, true); break;
    case EmfRecord::CreatePen: r.args = readPen(in); break;
    case EmfRecord::ExtCreatePen:
        // The readers that return a flag set r.args only on success. A true result is not final,
        // as the reader's own state is still tested at the end.
        if (!readExtPen(in, r)) return false;
        break;
    case EmfRecord::CreateBrush: {
        Fields f = fields(in);
        // In record order: the object index, then the brush's style, colour and hatch.
        r.args = BrushArgs{f.u32(), f.u32(), f.u32(), f.u32()};
        break;
    }
    case EmfRecord::CreateMonoBrush:
    case EmfRecord::CreateDibPatternBrushPt:
        if (!readPatternBrush(in, r)) return false;
        break;
    case EmfRecord::ExtCreateFontIndirectW: r.args = readFont(in); break;
    case EmfRecord::AngleArc: {
        Fields f = fields(in);
        r.args = AngleArcArgs{f.point(), f.u32(), f.f32(), f.f32()};
        break;
    }
    // The two flags say whether a brush index and then a stroke size stand between the region's
    // byte count and its data: FillRgn has the first, FrameRgn both, the other two neither.
    case EmfRecord::FillRgn: r.args = readPaintRegion(in, true, false); break;
    case EmfRecord::FrameRgn: r.args = readPaintRegion(in, true, true); break;
    case EmfRecord::InvertRgn:
    case EmfRecord::PaintRgn: r.args = readPaintRegion(in, false, false); break;
    case EmfRecord::ExtSelectClipRgn: {
        // Region size, mode, region in device units.
        Fields f = fields(in);
        // The byte count comes before the mode but the region after it, so the count is kept until
        // f.at() has moved past the mode.
        const std::uint64_t regionBytes = f.u32();
        ClipRegionArgs args;
        args.mode = f.i32();
        // Tells a record without a region from one whose region has no rectangles; rects is empty
        // in both cases.
        args.hasRegion = regionBytes != 0;
        args.rects = readRegion(in, f.at(), regionBytes);
        r.args = std::move(args);
        break;
    }
    case EmfRecord::AlphaBlend:
    case EmfRecord::TransparentBlt:
    case EmfRecord::BitBlt:
    case EmfRecord::StretchBlt:
    case EmfRecord::MaskBlt:
        // The type is passed on because only some of these records store a source size, and only
        // MaskBlt has a mask. A bitmap that the decoder refuses leaves the bitmap empty without
        // failing the record.
        if (!readBlit(in, type, r)) return false;
        break;
    case EmfRecord::PlgBlt:
        if (!readParallelogramBlit(in, r)) return false;
        break;
    case EmfRecord::GradientFill: r.args = readGradient(in); break;
    case EmfRecord::SetDiBitsToDevice:
    case EmfRecord::StretchDiBits:
        // Only StretchDiBits stores a raster operation and a destination size; the other gets a
        // plain copy at the source's size.
        if (!readDiBits(in, type == EmfRecord::StretchDiBits, r)) return false;
        break;
    case EmfRecord::ExtTextOutA: r.args = readText(in, false); break;
    case EmfRecord::ExtTextOutW: r.args = readText(in, true); break;
    // The first item goes to r and the rest to more: a record of 3 items fills r and queues 2,
    // which the next two calls of next() return.
    case EmfRecord::PolyTextOutA: readPolyText(in, r, more, false); break;
    case EmfRecord::PolyTextOutW: readPolyText(in, r, more, true); break;
    case EmfRecord::SmallTextOut: r.args = readSmallText(in); break;
    // Covers the types that opOf maps to None; false makes next() go on to the following record.
    default: return false;
    }
    // Most readers return their arguments even after a misfit and report it only through in, so
    // this test is what keeps half-read arguments from the caller.
    return !in.failed();
}

}  // namespace

bool looksLikeEmf(std::span<const std::uint8_t> file) {
    // Tested first, so that both words read below lie inside the file.
    if (file.size() <= kDetectBytes) return false;
    ByteReader in(file);
    return in.u32(0) == static_cast<std::uint32_t>(EmfRecord::Header) && in.u32(kSignatureAt) == kSignature;
}

EmfLayout readEmfLayout(std::span<const std::uint8_t> file) {
    ByteReader in(file);
    EmfLayout layout;
    layout.totalBytes = in.u32(kTotalBytesAt);
    // Bytes after the stated total are allowed; only a file shorter than its total is refused.
    if (layout.totalBytes > file.size()) throw Error("Stream read error");
    const std::uint32_t headerBytes = in.u32(kRecordSizeAt);
    // With the total already held to the file's size, this keeps the first record after the header
    // inside the file and on a 4-byte boundary.
    if (layout.totalBytes < kDetectBytes || headerBytes < kMinHeaderBytes || headerBytes > layout.totalBytes ||
        headerBytes % 4 != 0)
        invalid();

    MetafileInfo& info = layout.info;
    info.kind = MetafileKind::Enhanced;
    info.frame = Fields(in, kFrameAt).rect();
    info.handleCount = in.u16(kHandlesAt);
    info.referencePixels = Fields(in, kDevicePixelsAt).point();
    info.referenceMillimetres = Fields(in, kDeviceMillimetresAt).point();
    // The millimetres become divisors below, so zero must be refused here.
    if (info.referencePixels.x <= 0 || info.referencePixels.y <= 0 || info.referenceMillimetres.x <= 0 ||
        info.referenceMillimetres.y <= 0 || info.handleCount == 0 || info.handleCount > kMaxHandles)
        invalid();
    // Widened before subtracting: a frame from -2000000000 to 2000000000 is 4000000000 wide, which
    // would overflow 32 bits and is refused below. A reversed frame gives a negative size, which
    // is accepted.
    const std::int64_t width = static_cast<std::int64_t>(info.frame.right) - info.frame.left;
    const std::int64_t height = static_cast<std::int64_t>(info.frame.bottom) - info.frame.top;
    if (width > INT32_MAX || width < INT32_MIN || height > INT32_MAX || height < INT32_MIN) invalid();
    info.nominalWidth = static_cast<std::int32_t>(width);
    info.nominalHeight = static_cast<std::int32_t>(height);
    // The frame is in hundredths of a millimetre, hence the 100. A width of 21000 on a device of
    // 1920 pixels and 508 mm gives 21000 x 1920 / 50800 = 793.7, so 794 pixels.
    info.widthPixels = mulDivRound(width, info.referencePixels.x, 100ll * info.referenceMillimetres.x);
    info.heightPixels = mulDivRound(height, info.referencePixels.y, 100ll * info.referenceMillimetres.y);

    // The chain of records must end exactly at the total size, each size in range.
    std::uint64_t offset = headerBytes;
    // No size may exceed what is left, so offset cannot pass the total and the loop ends only when
    // they are equal.
    while (offset < layout.totalBytes) {
        if (layout.totalBytes - offset < kRecordHeadBytes) invalid();
        const std::uint32_t size = in.u32(offset + kRecordSizeAt);
        // The lower bound also guarantees progress: a size of 0 would leave offset where it is for
        // ever.
        if (size < kRecordHeadBytes || size % 4 != 0 || size > layout.totalBytes - offset) invalid();
        offset += size;
    }
    return layout;
}

// Keeps a view of the bytes, not a copy, so they must outlive the reader. Reading starts after the
// header, which is never returned as a record.
EmfRecordReader::EmfRecordReader(std::span<const std::uint8_t> emf) : emf_(emf) {
    ByteReader in(emf_);
    offset_ = in.u32(kRecordSizeAt);
}

bool EmfRecordReader::next(Record& out) {
    // Queued items go first because offset_ has already moved past their record; this keeps the
    // drawing order.
    if (!pending_.empty()) {
        out = std::move(pending_.front());
        pending_.pop_front();
        return true;
    }
    // The end of the span stops the loop, not the Eof record, which is returned like any other.
    // Bytes in the span after the stated total would be read as records.
    while (offset_ + kRecordHeadBytes <= emf_.size()) {
        ByteReader head(emf_.subspan(static_cast<std::size_t>(offset_)));
        const std::uint32_t type = head.u32(0);
        const std::uint64_t size = head.u32(kRecordSizeAt);
        // offset_ is not moved here, so every later call returns false as well.
        if (size < kRecordHeadBytes || size > emf_.size() - offset_) return false;
        // Cut to this record alone, since its offsets count from its own start and its fields must
        // not reach into the next one.
        ByteReader in(emf_.subspan(static_cast<std::size_t>(offset_), static_cast<std::size_t>(size)));
        // Moved on before parsing, so a record that is refused is not tried again.
        offset_ += size;
        out = Record{};
        pending_.clear();
        if (parseRecord(type, in, out, pending_)) return true;
        // A PolyTextOut can fail after some of its items were queued. If it were the last record,
        // the next call would return those items without this.
        pending_.clear();
    }
    return false;
}

}  // namespace formats::metafile
