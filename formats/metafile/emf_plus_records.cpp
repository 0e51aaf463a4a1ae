// EMF+ records, read from the comment records that carry them.
//
// Each such record is led by a 16-bit type, 16-bit flags, a 32-bit size that counts the
// 12 leading bytes and a 32-bit data size. Flags hold small fields: an object's slot in
// the low byte, a brush given as a colour (0x8000), points as 16-bit integers (0x4000) or
// as relative steps (0x0800). An object larger than one record arrives in parts (flag
// 0x8000 on the object record), each led by the whole object's size.

#include "formats/metafile/emf_plus_records.h"

#include <algorithm>
#include <cmath>

#include "formats/metafile/byte_reader.h"
#include "formats/metafile/emf_plus_fields.h"

namespace formats::metafile {

namespace {

// The three enhanced-record types that drawsFromPlusRecords steps over; any other type there
// counts as GDI content. nextRaw likewise keeps the header and end-of-file types out of the
// records gathered behind a GetDc.
constexpr std::uint32_t kHeaderType = 1;
constexpr std::uint32_t kEofType = 14;
constexpr std::uint32_t kCommentType = 70;
constexpr std::uint32_t kPlusIdentifier = 0x2B464D45;  // "EMF+"
constexpr std::size_t kRecordHead = 12;
constexpr std::uint16_t kColorBrush = 0x8000;
// Same bit as kColorBrush, so its meaning depends on the record: a colour for fills and text, a
// further part to come for an object record.
constexpr std::uint16_t kContinued = 0x8000;
constexpr std::uint32_t kMaxObjectBytes = 64u << 20;  // the largest object joined from parts

// The same four bytes hold either a colour or an object's slot, and only the flag tells which. A
// read past the end is not reported here; callers find it through in.failed().
void readBrushRef(ByteReader& in, std::uint64_t at, std::uint16_t flags, PlusBrushRef& out) {
    out.isColor = (flags & kColorBrush) != 0;
    const std::uint32_t v = in.u32(at);
    if (out.isColor)
        out.color = plusColor(v);
    else
        out.id = v;
}

// Fills r from the record's data, with offsets counted from behind the 12-byte head. False makes
// next() drop the record, so fields filled before a failed check never reach the caller. The flag
// bit 0x2000 changes meaning with the operation: closed for lines, winding for a filled closed
// curve, append for transforms.
bool parseDrawing(std::uint16_t type, std::uint16_t flags, ByteReader& in, PlusRecord& r) {
    const bool small = flags & kPlusCompressed;
    std::uint64_t at = 0;
    switch (r.op) {
    case PlusOp::Header:
        r.dual = flags & 1;
        r.video = in.u32(4) & 1;
        r.dpiX = in.u32(8);
        r.dpiY = in.u32(12);
        // A zero resolution drops the header, and drawsFromPlusRecords then no longer finds a
        // Header first and answers false.
        return !in.failed() && r.dpiX > 0 && r.dpiY > 0;
    case PlusOp::Clear:
        r.brush.isColor = true;
        r.brush.color = plusColor(in.u32(0));
        break;
    case PlusOp::FillRects:
        readBrushRef(in, 0, flags, r.brush);
        return readPlusRects(in, 8, in.u32(4), small, r.rects) && !in.failed();
    case PlusOp::DrawRects: return readPlusRects(in, 4, in.u32(0), small, r.rects) && !in.failed();
    case PlusOp::FillEllipse: readBrushRef(in, 0, flags, r.brush); return readPlusRects(in, 4, 1, small, r.rects) && !in.failed();
    case PlusOp::DrawEllipse: return readPlusRects(in, 0, 1, small, r.rects);
    case PlusOp::FillPie:
        readBrushRef(in, 0, flags, r.brush);
        // The brush takes the first four bytes of a filled pie, so its angles stand at 4 and 8 and
        // its rectangle at 12; the outlined pie and the arc start at 0, giving 0, 4 and 8.
        at = 4;
        [[fallthrough]];
    case PlusOp::DrawPie:
    case PlusOp::DrawArc:
        r.startAngle = in.f32(at);
        r.sweepAngle = in.f32(at + 4);
        return plusFinite(r.startAngle) && plusFinite(r.sweepAngle) && readPlusRects(in, at + 8, 1, small, r.rects) &&
               !in.failed();
    case PlusOp::FillPolygon:
        readBrushRef(in, 0, flags, r.brush);
        at = 8;
        return readPlusPoints(in, at, in.u32(4), flags, r.points) && !in.failed();
    case PlusOp::DrawLines:
    case PlusOp::DrawBeziers:
        r.closed = flags & 0x2000;
        at = 4;
        return readPlusPoints(in, at, in.u32(0), flags, r.points) && !in.failed();
    case PlusOp::FillClosedCurve:
        readBrushRef(in, 0, flags, r.brush);
        r.winding = flags & 0x2000;
        r.tension = in.f32(4);
        // The brush shifts the layout by four bytes: tension at 4, count at 8, points from 12,
        // against 0, 4 and 8 in DrawClosedCurve.
        at = 12;
        return plusFinite(r.tension) && readPlusPoints(in, at, in.u32(8), flags, r.points) && !in.failed();
    case PlusOp::DrawClosedCurve:
        r.tension = in.f32(0);
        at = 8;
        return plusFinite(r.tension) && readPlusPoints(in, at, in.u32(4), flags, r.points) && !in.failed();
    case PlusOp::DrawCurve:
        r.tension = in.f32(0);
        r.offset = in.u32(4);
        r.segments = in.u32(8);
        at = 16;
        return plusFinite(r.tension) && readPlusPoints(in, at, in.u32(12), flags, r.points) && !in.failed();
    case PlusOp::FillRegion:
    case PlusOp::FillPath: readBrushRef(in, 0, flags, r.brush); break;
    case PlusOp::DrawPath: r.penId = in.u32(0); break;
    case PlusOp::DrawImage:
    case PlusOp::DrawImagePoints:
        r.sourceUnit = plusUnitOf(in.u32(4));
        r.source = plusRectF(in, 8);
        if (!finitePlusRect(r.source)) return false;
        // Both image operations share the unit at 4 and the source rectangle at 8 to 23. From 24
        // on they differ: one rectangle here, or a count that must be exactly 3 with the points
        // behind it.
        if (r.op == PlusOp::DrawImage) return readPlusRects(in, 24, 1, small, r.rects) && !in.failed();
        at = 28;
        return in.u32(24) == 3 && readPlusPoints(in, at, 3, flags, r.points) && !in.failed();
    case PlusOp::DrawString: {
        readBrushRef(in, 0, flags, r.brush);
        r.formatId = in.u32(4);
        const std::uint64_t length = in.u32(8);
        // The length is checked against the record before the loop, so a huge count cannot make
        // the string grow without data behind it. A length of 5 needs the 10 bytes from 28 to 37.
        if (!readPlusRects(in, 12, 1, false, r.rects) || !in.fits(28, length, 2)) return false;
        for (std::uint64_t i = 0; i < length; ++i) r.text.push_back(static_cast<char16_t>(in.u16(28 + 2 * i)));
        break;
    }
    case PlusOp::DrawDriverString: {
        readBrushRef(in, 0, flags, r.brush);
        r.driverFlags = in.u32(4);
        const bool hasMatrix = in.u32(8) != 0;
        const std::uint64_t count = in.u32(12);
        if (!in.fits(16, count, 2)) return false;
        for (std::uint64_t i = 0; i < count; ++i) r.glyphs.push_back(in.u16(16 + 2 * i));
        // The points follow the glyphs directly: with 3 glyphs they start at 16 + 6 = 22. The zero
        // flags in the next call ask for neither 16-bit nor relative points, whatever the record's
        // own flags hold.
        at = 16 + 2 * count;
        if (!readPlusPoints(in, at, count, 0, r.points)) return false;
        if (hasMatrix) {
            r.matrix = QTransform(in.f32(at), in.f32(at + 4), in.f32(at + 8), in.f32(at + 12), in.f32(at + 16), in.f32(at + 20));
            // One NaN or infinity among the six values makes their sum NaN or infinite, so a
            // single test covers the whole matrix. Unlike a world transform, this matrix must also
            // be invertible.
            if (!r.matrix.isInvertible() ||
                !plusFinite(r.matrix.m11() + r.matrix.m12() + r.matrix.m21() + r.matrix.m22() + r.matrix.dx() + r.matrix.dy()))
                return false;
        }
        break;
    }
    case PlusOp::SetAntiAliasMode: r.antialias = flags & 1; break;
    case PlusOp::Save:
    case PlusOp::Restore:
    case PlusOp::BeginContainerNoParams:
    case PlusOp::EndContainer: r.stackIndex = in.u32(0); break;
    case PlusOp::BeginContainer:
        // The unit sits in the second byte of the flags here, but in the low byte for
        // SetPageTransform.
        r.unit = plusUnitOf((flags >> 8) & 0xFF);
        r.rects.push_back(plusRectF(in, 0));
        r.source = plusRectF(in, 16);
        r.stackIndex = in.u32(32);
        if (!finitePlusRect(r.rects[0]) || !finitePlusRect(r.source)) return false;
        break;
    case PlusOp::SetWorldTransform:
    case PlusOp::MultiplyWorldTransform:
        r.append = flags & 0x2000;
        r.matrix = QTransform(in.f32(0), in.f32(4), in.f32(8), in.f32(12), in.f32(16), in.f32(20));
        if (!plusFinite(r.matrix.m11() + r.matrix.m12() + r.matrix.m21() + r.matrix.m22() + r.matrix.dx() + r.matrix.dy()))
            return false;
        break;
    case PlusOp::TranslateWorldTransform:
    case PlusOp::ScaleWorldTransform:
    case PlusOp::OffsetClip:
        r.append = flags & 0x2000;
        r.dx = in.f32(0);
        r.dy = in.f32(4);
        if (!plusFinite(r.dx) || !plusFinite(r.dy)) return false;
        break;
    case PlusOp::RotateWorldTransform:
        r.append = flags & 0x2000;
        r.angle = in.f32(0);
        if (!plusFinite(r.angle)) return false;
        break;
    case PlusOp::SetPageTransform:
        r.unit = plusUnitOf(flags & 0xFF);
        r.pageScale = in.f32(0);
        if (!plusFinite(r.pageScale) || r.pageScale == 0) return false;
        break;
    // The combine mode is bits 8 to 11, clear of the slot in the low byte: flags 0x0205 on
    // SetClipPath give mode 2 and slot 5.
    case PlusOp::SetClipRect: r.combineMode = (flags >> 8) & 0xF; return readPlusRects(in, 0, 1, false, r.rects);
    case PlusOp::SetClipPath:
    case PlusOp::SetClipRegion: r.combineMode = (flags >> 8) & 0xF; break;
    case PlusOp::EndOfFile:
    case PlusOp::GetDc:
    case PlusOp::ResetWorldTransform:
    case PlusOp::ResetClip: break;
    // Reached only by operations without a case above: next() sends Object to object(), and
    // knownOp turns GdiRecords away.
    default: (void)type; return false;
    }
    return !in.failed();
}

// Gate in front of parseDrawing: an operation given a case there must be listed here too, or
// next() skips it. GdiRecords is refused because it is made by the reader itself, so a record in
// the file bearing that number is not taken for one.
bool knownOp(std::uint16_t type) {
    switch (static_cast<PlusOp>(type)) {
    case PlusOp::Header:
    case PlusOp::EndOfFile:
    case PlusOp::GetDc:
    case PlusOp::Object:
    case PlusOp::Clear:
    case PlusOp::FillRects:
    case PlusOp::DrawRects:
    case PlusOp::FillPolygon:
    case PlusOp::DrawLines:
    case PlusOp::FillEllipse:
    case PlusOp::DrawEllipse:
    case PlusOp::FillPie:
    case PlusOp::DrawPie:
    case PlusOp::DrawArc:
    case PlusOp::FillRegion:
    case PlusOp::FillPath:
    case PlusOp::DrawPath:
    case PlusOp::FillClosedCurve:
    case PlusOp::DrawClosedCurve:
    case PlusOp::DrawCurve:
    case PlusOp::DrawBeziers:
    case PlusOp::DrawImage:
    case PlusOp::DrawImagePoints:
    case PlusOp::DrawString:
    case PlusOp::SetAntiAliasMode:
    case PlusOp::Save:
    case PlusOp::Restore:
    case PlusOp::BeginContainer:
    case PlusOp::BeginContainerNoParams:
    case PlusOp::EndContainer:
    case PlusOp::SetWorldTransform:
    case PlusOp::ResetWorldTransform:
    case PlusOp::MultiplyWorldTransform:
    case PlusOp::TranslateWorldTransform:
    case PlusOp::ScaleWorldTransform:
    case PlusOp::RotateWorldTransform:
    case PlusOp::SetPageTransform:
    case PlusOp::ResetClip:
    case PlusOp::SetClipRect:
    case PlusOp::SetClipPath:
    case PlusOp::SetClipRegion:
    case PlusOp::OffsetClip:
    case PlusOp::DrawDriverString: return true;
    case PlusOp::GdiRecords: return false;
    }
    return false;
}

}  // namespace

// Keeps a view, not a copy, so the bytes must outlive the reader. The size field of the first
// record, at offset 4, is where the second one starts, which steps over the header.
PlusRecordReader::PlusRecordReader(std::span<const std::uint8_t> emf) : emf_(emf) {
    ByteReader in(emf_);
    emfOffset_ = in.u32(4);
}

// Walks two levels: the EMF+ records inside the current comment, then the enhanced records up to
// the next such comment. The out parameters are set only for Raw::Record; for Raw::Gdi the result
// waits in gdiRecords_, which the caller must empty before calling again.
PlusRecordReader::Raw PlusRecordReader::nextRaw(std::uint16_t& type, std::uint16_t& flags, std::span<const std::uint8_t>& data) {
    while (true) {
        if (commentOffset_ + kRecordHead <= comment_.size()) {
            ByteReader head(comment_.subspan(static_cast<std::size_t>(commentOffset_)));
            type = head.u16(0);
            flags = head.u16(2);
            const std::uint64_t size = head.u32(4);
            const std::uint64_t dataSize = head.u32(8);
            // A size of at least 12 guarantees progress. The data may be shorter than the room it
            // has: with size 16 and data size 2, two bytes are handed out and the offset still
            // moves by 16.
            if (size < kRecordHead || size > head.size() || dataSize > size - kRecordHead) {
                comment_ = {};  // the rest of this comment does not hold together
                continue;
            }
            data = comment_.subspan(static_cast<std::size_t>(commentOffset_ + kRecordHead), static_cast<std::size_t>(dataSize));
            commentOffset_ += size;
            return Raw::Record;
        }
        // The next comment that carries EMF+ records; the GDI records on
        // the way are gathered when a GetDc record asked for them.
        comment_ = {};
        commentOffset_ = 0;
        while (comment_.empty()) {
            // Records gathered up to the end of the file are handed out first; once next() has
            // taken them, the following call reports the end.
            if (emfOffset_ + 8 > emf_.size()) return gdiRecords_.empty() ? Raw::End : Raw::Gdi;
            ByteReader head(emf_.subspan(static_cast<std::size_t>(emfOffset_)));
            const std::uint32_t recordType = head.u32(0);
            const std::uint64_t size = head.u32(4);
            if (size < 8 || size > head.size()) {
                // A broken size leaves no way to find the next record, so the walk jumps to the
                // end and leaves through the check above, which still delivers what was gathered.
                emfOffset_ = emf_.size();
                continue;
            }
            if (recordType == kCommentType && size >= 16 && head.u32(12) == kPlusIdentifier) {
                // The data size counts the 4-byte identifier and is capped by the record. With
                // size 40 and a claimed 100, it becomes 28, leaving 24 bytes of EMF+ records from
                // offset 16.
                const std::uint64_t dataSize = std::min<std::uint64_t>(head.u32(8), size - 12);
                if (dataSize >= 4)
                    comment_ = emf_.subspan(static_cast<std::size_t>(emfOffset_ + 16), static_cast<std::size_t>(dataSize - 4));
            } else if (afterGetDc_ && recordType != kEofType && recordType != kHeaderType) {
                if (gdiRecords_.empty()) {
                    // Writes 1 and 8 as little-endian words, a header record of type 1 and size 8.
                    // A reader that takes its starting offset from byte 4, as this class does,
                    // then lands on the first gathered record.
                    for (std::uint32_t word : {kHeaderType, 8u})
                        for (int i = 0; i < 4; ++i) gdiRecords_.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
                }
                const auto record = emf_.subspan(static_cast<std::size_t>(emfOffset_), static_cast<std::size_t>(size));
                gdiRecords_.insert(gdiRecords_.end(), record.begin(), record.end());
            }
            emfOffset_ += size;
            // The GDI records precede this comment in the file, so they go out first. The comment
            // stays in comment_ at offset 0, and the next call begins with its first record.
            if (!comment_.empty() && !gdiRecords_.empty()) return Raw::Gdi;
        }
    }
}

// Returns true only when a whole object was read. False covers both a part that awaits more and an
// object that was refused; next() goes on to the next record in either case.
bool PlusRecordReader::object(std::uint16_t flags, std::span<const std::uint8_t> data, PlusRecord& out) {
    const std::uint32_t type = (flags >> 8) & 0x7F;
    std::span<const std::uint8_t> whole = data;
    if (flags & kContinued) {
        ByteReader in(data);
        const std::uint32_t total = in.u32(0);
        // The parts all come from this file, so a total beyond its size can never be completed.
        if (in.failed() || total > kMaxObjectBytes || total > emf_.size()) return false;
        // The flags without the continuation bit identify the object by type and slot. A part of
        // another object discards what was gathered and starts anew.
        if (continuedFlags_ != (flags & 0x7FFF) || continued_.empty()) {
            continued_.clear();
            continuedTotal_ = total;
            continuedFlags_ = flags & 0x7FFF;
        }
        if (total != continuedTotal_) return false;
        // Skips the total that leads each flagged part. With a total of 100, a part carrying 60
        // bytes returns false below and one carrying 40 more completes the object.
        continued_.insert(continued_.end(), data.begin() + 4, data.end());
        if (continued_.size() < continuedTotal_) return false;  // more parts to come
        whole = continued_;
    } else if (!continued_.empty() && continuedFlags_ == flags) {
        // The last part of an object arrives without the continuation flag.
        continued_.insert(continued_.end(), data.begin(), data.end());
        whole = continued_;
    }
    ByteReader in(whole);
    out.op = PlusOp::Object;
    out.flags = flags;
    out.objectId = static_cast<std::uint8_t>(flags & 0xFF);
    const bool ok = readPlusObject(type, in, out.object, out.work);
    // Must follow readPlusObject, since whole may be a view of continued_. It also drops the
    // unfinished parts of another object when a complete one arrives in between.
    continued_.clear();
    continuedTotal_ = 0;
    continuedFlags_ = 0;
    return ok;
}

// Passes over unknown, malformed and partial records until one can be delivered. After false, out
// may still hold remains of a skipped record, so it means something only after true.
bool PlusRecordReader::next(PlusRecord& out) {
    std::uint16_t type = 0;
    std::uint16_t flags = 0;
    std::span<const std::uint8_t> data;
    while (true) {
        const Raw raw = nextRaw(type, flags, data);
        if (raw == Raw::End) return false;
        out = PlusRecord{};
        if (raw == Raw::Gdi) {
            out.op = PlusOp::GdiRecords;
            out.gdiRecords = std::move(gdiRecords_);
            // A moved-from vector has no guaranteed content, and nextRaw decides by whether this
            // one is empty.
            gdiRecords_.clear();
            afterGetDc_ = false;
            return true;
        }
        // Set before the type is checked, so even an unknown EMF+ record ends the gathering that a
        // GetDc began.
        afterGetDc_ = type == static_cast<std::uint16_t>(PlusOp::GetDc);
        if (!knownOp(type)) continue;
        out.op = static_cast<PlusOp>(type);
        if (out.op == PlusOp::Object) {
            if (object(flags, data, out)) return true;
            continue;
        }
        out.flags = flags;
        out.objectId = static_cast<std::uint8_t>(flags & 0xFF);
        ByteReader in(data);
        if (parseDrawing(type, flags, in, out)) return true;
    }
}

// A cleared dual flag settles the answer at once. Otherwise the enhanced records are walked from
// behind the header, and the first one that is not a header, end-of-file or comment record gives
// false.
bool drawsFromPlusRecords(std::span<const std::uint8_t> emf) {
    PlusRecordReader reader(emf);
    PlusRecord first;
    if (!reader.next(first) || first.op != PlusOp::Header) return false;
    if (!first.dual) return true;
    ByteReader in(emf);
    std::uint64_t offset = in.u32(4);
    while (offset + 8 <= emf.size()) {
        const std::uint32_t type = in.u32(offset);
        const std::uint32_t size = in.u32(offset + 4);
        // A size below 8 could keep the offset from moving past the record, so the walk stops
        // there.
        if (size < 8 || in.failed()) break;
        if (type != kHeaderType && type != kEofType && type != kCommentType) return false;
        offset += size;
    }
    return true;
}

}  // namespace formats::metafile
