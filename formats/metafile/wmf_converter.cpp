// Placeable Windows metafiles.
//
// A 22-byte placeable header (key, bounding box, units per inch, checksum) is followed by
// the Windows metafile: an 18-byte header whose object count sizes the object table, then
// records of a 32-bit size in 16-bit words (the 6 leading bytes included) and a 16-bit
// function number. Parameters are 16-bit words, most of them stored last-first (bottom,
// right, top, left), points as x, y pairs. Objects take no index of their own: each new one
// fills the lowest free slot of the table, and selection and deletion name that slot.
// Embedded bitmaps are packed device-independent bitmaps at the end of their record.
// The viewport's extent belongs to the player, which maps the bounding box onto the
// picture's size, so the file's viewport extent records are not followed; its origin
// records are, in pixels of the screen the picture is sized for.

#include "formats/metafile/wmf_converter.h"

#include "platform/error.h"
#include "formats/metafile/byte_reader.h"
#include "formats/metafile/dib.h"
#include "formats/metafile/gdi.h"

namespace formats::metafile {

using platform::Raster;
using platform::Error;
using platform::rowBytes;
using platform::PixelLayout;
namespace {

constexpr std::size_t kMetaHeaderBytes = 18;
constexpr std::int64_t kHmmPerInch = 2540;  // hundredths of a millimetre

[[noreturn]] void invalid() { throw Error("Metafile is not valid"); }

// Sizes from a box of 16-bit values stay far inside 32 bits.
std::int32_t roundedDivide32(std::int64_t numerator, std::int64_t denominator) {
    return static_cast<std::int32_t>(roundedDivide(numerator, denominator));
}

Record make(Op op, std::initializer_list<std::int32_t> values) {
    Record r;
    r.op = op;
    std::size_t i = 0;
    for (std::int32_t value : values) r.v[i++] = value;
    return r;
}

// Parameter word i of a record (signed), counted from the first parameter.
std::int32_t param(ByteReader& in, std::uint64_t i) { return in.i16(6 + 2 * i); }

void attachDib(ByteReader& in, Record& r, std::uint64_t at) {
    if (at >= in.size()) return;
    const std::span<const std::uint8_t> packed = in.span(at, in.size() - at);
    const std::optional<std::size_t> headerBytes = packedDibHeaderBytes(packed);
    if (!headerBytes) return;
    r.v[11] = dibIsBottomUp(packed);
    if (std::optional<Raster> raster = tryDecodeDib(packed.first(*headerBytes), packed.subspan(*headerBytes)))
        r.bitmap = std::make_shared<const Raster>(std::move(*raster));
}

// A device-dependent bitmap of the oldest form (type, width, height, bytes a row, planes,
// bits a pixel, then rows top first): one plane of 1, 16, 24 or 32 bits a pixel. Its
// colours are the device's: 1 bit black and white, the others blue, green, red.
void attachBitmap16(ByteReader& in, Record& r, std::uint64_t at) {
    const std::int32_t width = in.i16(at + 2);
    const std::int32_t height = in.i16(at + 4);
    const std::uint64_t rowBytes = static_cast<std::uint16_t>(in.i16(at + 6));
    const std::uint32_t planes = in.u8(at + 8);
    const std::uint32_t bits = in.u8(at + 9);
    if (in.failed() || width <= 0 || height <= 0 || planes != 1) return;
    if (bits != 1 && bits != 16 && bits != 24 && bits != 32) return;
    if (rowBytes < (static_cast<std::uint64_t>(width) * bits + 7) / 8 || !in.fits(at + 10, static_cast<std::uint64_t>(height), rowBytes)) return;
    Raster raster(PixelLayout::rgb24());
    raster.setWidth(width);
    raster.setHeight(height);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint64_t row = at + 10 + static_cast<std::uint64_t>(y) * rowBytes;
        std::uint8_t* out = raster.scanLine(y);
        for (std::int32_t x = 0; x < width; ++x, out += 3) {
            std::uint32_t red = 0, green = 0, blue = 0;
            if (bits == 1) {
                red = green = blue = (in.u8(row + x / 8) >> (7 - x % 8)) & 1 ? 255 : 0;
            } else if (bits == 16) {
                const std::uint32_t v = in.u16(row + 2 * static_cast<std::uint64_t>(x));
                red = ((v >> 10) & 31) * 255 / 31;
                green = ((v >> 5) & 31) * 255 / 31;
                blue = (v & 31) * 255 / 31;
            } else {
                const std::uint64_t p = row + static_cast<std::uint64_t>(x) * (bits / 8);
                blue = in.u8(p);
                green = in.u8(p + 1);
                red = in.u8(p + 2);
            }
            out[0] = static_cast<std::uint8_t>(red);
            out[1] = static_cast<std::uint8_t>(green);
            out[2] = static_cast<std::uint8_t>(blue);
        }
    }
    r.bitmap = std::make_shared<const Raster>(std::move(raster));
}

// A region object: a 10-byte header, its scan count at byte 16 of the record, the bounding
// box, then from byte 28 scans of a count of x values, top, bottom, that many x values as
// left-right pairs and the count again. Its rectangles are in logical units.
std::vector<IntRect> readRegion(ByteReader& in) {
    std::vector<IntRect> rects;
    const std::uint64_t scans = in.u16(16);
    std::uint64_t at = 28;
    for (std::uint64_t i = 0; i < scans && !in.failed(); ++i) {
        const std::uint64_t count = in.u16(at);
        const std::int32_t top = in.i16(at + 2);
        const std::int32_t bottom = in.i16(at + 4);
        if (count % 2 != 0 || !in.fits(at + 6, count + 1, 2)) {
            in.fail();
            break;
        }
        for (std::uint64_t k = 0; k + 1 < count; k += 2) rects.push_back({in.i16(at + 6 + 2 * k), top, in.i16(at + 8 + 2 * k), bottom});
        at += 8 + 2 * count;
    }
    if (in.failed()) rects.clear();
    return rects;
}

void readWmfPoints(ByteReader& in, Record& r, std::uint64_t at, std::uint64_t count) {
    if (!in.fits(at, count, 4)) return in.fail();
    r.points.resize(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) r.points[i] = {in.i16(at + 4 * i), in.i16(at + 4 * i + 2)};
}

}  // namespace

MetafileInfo readWmfLayout(std::span<const std::uint8_t> file) {
    ByteReader in(file);
    if (file.size() < kPlaceableHeaderBytes + kMetaHeaderBytes || in.u32(0) != kPlaceableKey) invalid();
    std::uint16_t checksum = 0;
    for (std::uint64_t i = 0; i < 10; ++i) checksum ^= in.u16(2 * i);
    if (checksum != in.u16(20)) invalid();

    MetafileInfo info;
    info.kind = MetafileKind::Placeable;
    info.box = {in.i16(6), in.i16(8), in.i16(10), in.i16(12)};
    info.unitsPerInch = in.u16(14);
    if (info.unitsPerInch == 0) invalid();
    const std::int64_t boxWidth = static_cast<std::int64_t>(info.box.right) - info.box.left;
    const std::int64_t boxHeight = static_cast<std::int64_t>(info.box.bottom) - info.box.top;
    info.nominalWidth = roundedDivide32(boxWidth * kHmmPerInch, info.unitsPerInch);
    info.nominalHeight = roundedDivide32(boxHeight * kHmmPerInch, info.unitsPerInch);
    info.widthPixels = roundedDivide32(static_cast<std::int64_t>(info.nominalWidth) * kScreenPixelsPerInch, kHmmPerInch);
    info.heightPixels = roundedDivide32(static_cast<std::int64_t>(info.nominalHeight) * kScreenPixelsPerInch, kHmmPerInch);

    const std::uint64_t meta = kPlaceableHeaderBytes;
    const std::uint16_t type = in.u16(meta);
    const std::uint16_t headerWords = in.u16(meta + 2);
    if ((type != 1 && type != 2) || headerWords != kMetaHeaderBytes / 2) invalid();
    info.handleCount = static_cast<std::uint32_t>(in.u16(meta + 10)) + 1;

    // Each record's size must fit what remains; the chain may end with EOF or with the file.
    std::uint64_t offset = meta + kMetaHeaderBytes;
    while (file.size() - offset >= 6) {
        const std::uint64_t bytes = 2ull * in.u32(offset);
        if (bytes < 6 || bytes > file.size() - offset) invalid();
        if (in.u16(offset + 4) == 0) break;
        offset += bytes;
    }
    return info;
}

WmfConverter::WmfConverter(std::span<const std::uint8_t> file, const MetafileInfo& info)
    : file_(file), offset_(kPlaceableHeaderBytes + kMetaHeaderBytes), slotCount_(info.handleCount - 1) {
    pending_.push_back(make(Op::SetMapMode, {kMmAnisotropic}));
    pending_.push_back(make(Op::SetWindowOrg, {info.box.left, info.box.top}));
    pending_.push_back(make(Op::SetWindowExt, {info.box.right - info.box.left, info.box.bottom - info.box.top}));
}

bool WmfConverter::next(Record& out) {
    while (pending_.empty()) {
        if (ended_ || file_.size() - offset_ < 6) return false;
        ByteReader head(file_.subspan(static_cast<std::size_t>(offset_)));
        const std::uint64_t bytes = 2ull * head.u32(0);
        if (bytes < 6 || bytes > file_.size() - offset_) return false;
        const std::uint16_t function = head.u16(4);
        convert(function, file_.subspan(static_cast<std::size_t>(offset_), static_cast<std::size_t>(bytes)));
        offset_ += bytes;
        if (static_cast<WmfRecord>(function) == WmfRecord::Eof) ended_ = true;
    }
    out = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

std::int32_t WmfConverter::takeSlot() {
    if (!freedSlots_.empty()) {
        const std::uint32_t slot = *freedSlots_.begin();
        freedSlots_.erase(freedSlots_.begin());
        return static_cast<std::int32_t>(slot + 1);
    }
    if (freshSlot_ < slotCount_) return static_cast<std::int32_t>(++freshSlot_);
    return 0;
}

void WmfConverter::convert(std::uint16_t function, std::span<const std::uint8_t> record) {
    ByteReader in(record);
    Record r;
    auto p = [&](std::uint64_t i) { return param(in, i); };
    auto u32At = [&](std::uint64_t i) { return static_cast<std::int32_t>(in.u32(6 + 2 * i)); };
    const WmfRecord kind = static_cast<WmfRecord>(function);
    switch (kind) {
    case WmfRecord::Eof: r = make(Op::Eof, {}); break;
    case WmfRecord::SetBkColor: r = make(Op::SetBkColor, {u32At(0)}); break;
    case WmfRecord::SetTextColor: r = make(Op::SetTextColor, {u32At(0)}); break;
    case WmfRecord::SetBkMode: r = make(Op::SetBkMode, {p(0)}); break;
    case WmfRecord::SetMapMode: r = make(Op::SetMapMode, {p(0)}); break;
    case WmfRecord::SetRop2: r = make(Op::SetRop2, {p(0)}); break;
    case WmfRecord::SetPolyFillMode: r = make(Op::SetPolyFillMode, {p(0)}); break;
    case WmfRecord::SetStretchBltMode: r = make(Op::SetStretchBltMode, {p(0)}); break;
    case WmfRecord::SetTextAlign: r = make(Op::SetTextAlign, {static_cast<std::uint16_t>(p(0))}); break;
    case WmfRecord::SetWindowOrg: r = make(Op::SetWindowOrg, {p(1), p(0)}); break;
    case WmfRecord::SetWindowExt: r = make(Op::SetWindowExt, {p(1), p(0)}); break;
    case WmfRecord::OffsetWindowOrg: r = make(Op::OffsetWindowOrg, {p(1), p(0)}); break;
    case WmfRecord::SetViewportOrg: r = make(Op::SetViewportOrg, {p(1), p(0)}); break;
    case WmfRecord::OffsetViewportOrg: r = make(Op::OffsetViewportOrg, {p(1), p(0)}); break;
    case WmfRecord::ScaleWindowExt: r = make(Op::ScaleWindowExt, {p(3), p(2), p(1), p(0)}); break;
    case WmfRecord::LineTo: r = make(Op::LineTo, {p(1), p(0)}); break;
    case WmfRecord::MoveTo: r = make(Op::MoveTo, {p(1), p(0)}); break;
    case WmfRecord::OffsetClipRgn: r = make(Op::OffsetClipRgn, {p(1), p(0)}); break;
    case WmfRecord::ExcludeClipRect: r = make(Op::ExcludeClipRect, {p(3), p(2), p(1), p(0)}); break;
    case WmfRecord::IntersectClipRect: r = make(Op::IntersectClipRect, {p(3), p(2), p(1), p(0)}); break;
    case WmfRecord::Ellipse: r = make(Op::Ellipse, {p(3), p(2), p(1), p(0)}); break;
    case WmfRecord::Rectangle: r = make(Op::Rectangle, {p(3), p(2), p(1), p(0)}); break;
    case WmfRecord::RoundRect: r = make(Op::RoundRect, {p(5), p(4), p(3), p(2), p(1), p(0)}); break;
    case WmfRecord::Arc: case WmfRecord::Pie: case WmfRecord::Chord: {
        const Op op = kind == WmfRecord::Arc ? Op::Arc : kind == WmfRecord::Pie ? Op::Pie : Op::Chord;
        r = make(op, {p(7), p(6), p(5), p(4), p(3), p(2), p(1), p(0)});
        break;
    }
    case WmfRecord::SetPixel: r = make(Op::SetPixel, {p(3), p(2), u32At(0)}); break;
    case WmfRecord::SaveDc: r = make(Op::SaveDc, {}); break;
    case WmfRecord::RestoreDc: r = make(Op::RestoreDc, {p(0)}); break;
    case WmfRecord::Polygon: case WmfRecord::Polyline:
        r.op = kind == WmfRecord::Polygon ? Op::Polygon : Op::Polyline;
        readWmfPoints(in, r, 8, static_cast<std::uint16_t>(p(0)));
        break;
    case WmfRecord::PolyPolygon: {
        r.op = Op::PolyPolygon;
        const std::uint64_t figures = static_cast<std::uint16_t>(p(0));
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < figures; ++i) {
            r.counts.push_back(static_cast<std::uint16_t>(p(1 + i)));
            total += r.counts.back();
        }
        readWmfPoints(in, r, 8 + 2 * figures, total);
        break;
    }
    case WmfRecord::TextOut: {
        const std::uint64_t count = static_cast<std::uint16_t>(p(0));
        const std::uint64_t padded = (count + 1) & ~1ull;
        const auto chars = in.span(8, count);
        r = make(Op::ExtTextOut, {param(in, 1 + padded / 2 + 1), param(in, 1 + padded / 2)});
        r.text.assign(chars.begin(), chars.end());
        break;
    }
    case WmfRecord::ExtTextOut: {
        const std::int32_t y = p(0);
        const std::int32_t x = p(1);
        const std::uint64_t count = static_cast<std::uint16_t>(p(2));
        const std::int32_t options = static_cast<std::uint16_t>(p(3));
        const bool hasRect = (options & (kEtoOpaque | kEtoClipped)) != 0;
        r = make(Op::ExtTextOut, {x, y, options});
        std::uint64_t at = 14;
        if (hasRect) {
            r.v[3] = in.i16(14);
            r.v[4] = in.i16(16);
            r.v[5] = in.i16(18);
            r.v[6] = in.i16(20);
            at = 22;
        }
        const auto chars = in.span(at, count);
        r.text.assign(chars.begin(), chars.end());
        const std::uint64_t dxAt = at + ((count + 1) & ~1ull);
        if (count != 0 && in.fits(dxAt, count, 2))
            for (std::uint64_t i = 0; i < count; ++i) r.dx.push_back(in.i16(dxAt + 2 * i));
        break;
    }
    case WmfRecord::SelectObject: r = make(Op::SelectObject, {p(0) + 1}); break;
    case WmfRecord::DeleteObject: {
        const std::uint16_t slot = static_cast<std::uint16_t>(p(0));
        if (slot < freshSlot_) freedSlots_.insert(slot);
        r = make(Op::DeleteObject, {slot + 1});
        break;
    }
    case WmfRecord::CreatePenIndirect: r = make(Op::CreatePen, {0, static_cast<std::uint16_t>(p(0)), p(1), u32At(3)}); break;
    case WmfRecord::CreateBrushIndirect: r = make(Op::CreateBrush, {0, static_cast<std::uint16_t>(p(0)), u32At(1), static_cast<std::uint16_t>(p(3))}); break;
    case WmfRecord::CreateFontIndirect: {
        r = make(Op::CreateFont, {0, p(0), p(1), p(2), p(3), p(4), in.u8(16), in.u8(17), in.u8(18), in.u8(19), in.u8(23)});
        for (std::uint64_t i = 0; i < 32 && 24 + i < in.size(); ++i) {
            const std::uint8_t c = in.u8(24 + i);
            if (c == 0) break;
            r.text.push_back(c);
        }
        break;
    }
    case WmfRecord::DibCreatePatternBrush:
        r = make(Op::CreateDibPatternBrush, {0, static_cast<std::uint16_t>(p(1))});
        attachDib(in, r, 10);
        break;
    case WmfRecord::CreatePalette: case WmfRecord::CreatePatternBrush: r = make(Op::CreateNullObject, {0}); break;
    case WmfRecord::CreateRegion: {
        // The player keeps no regions: the converter does, and hands their rectangles on.
        const std::int32_t slot = takeSlot();
        if (slot != 0) regions_[static_cast<std::uint32_t>(slot - 1)] = readRegion(in);
        return;
    }
    case WmfRecord::FillRegion: case WmfRecord::FrameRegion: case WmfRecord::PaintRegion: case WmfRecord::InvertRegion: case WmfRecord::SelectClipRegion: {
        const std::uint16_t slot = static_cast<std::uint16_t>(p(0));
        const auto region = regions_.find(slot);
        if (region == regions_.end()) return;
        const Op op = kind == WmfRecord::FillRegion ? Op::FillRgn : kind == WmfRecord::FrameRegion ? Op::FrameRgn
                    : kind == WmfRecord::PaintRegion ? Op::PaintRgn : kind == WmfRecord::InvertRegion ? Op::InvertRgn : Op::ExtSelectClipRgn;
        if (op == Op::ExtSelectClipRgn)
            r = make(op, {kRgnCopy, 1, 1});  // a region given, in logical units
        else
            r = make(op, {p(1) + 1, kind == WmfRecord::FrameRegion ? p(3) : 0, kind == WmfRecord::FrameRegion ? p(2) : 0});
        r.rects = region->second;
        break;
    }
    case WmfRecord::PatBlt:
        r = make(Op::BitBlt, {p(5), p(4), p(3), p(2), u32At(0), 0, 0, 0, 0, 0});
        break;
    case WmfRecord::DibBitBlt: case WmfRecord::DibStretchBlt: case WmfRecord::BitBlt: case WmfRecord::StretchBlt: {
        // Without a bitmap these records carry one reserved word more and paint the brush.
        // The older two carry a device-dependent bitmap, the newer two a packed DIB.
        const bool stretch = kind == WmfRecord::DibStretchBlt || kind == WmfRecord::StretchBlt;
        const bool deviceDependent = kind == WmfRecord::BitBlt || kind == WmfRecord::StretchBlt;
        const std::uint64_t words = (in.size() - 6) / 2;
        const bool withBitmap = words > (stretch ? 11u : 9u);
        const std::uint64_t d = (stretch ? 6 : 4) + (withBitmap ? 0 : 1);  // the destination height
        r = make(Op::StretchBlt, {p(d + 3), p(d + 2), p(d + 1), p(d), u32At(0)});
        r.v[5] = stretch ? p(5) : p(3);
        r.v[6] = stretch ? p(4) : p(2);
        r.v[7] = stretch ? p(3) : r.v[2];
        r.v[8] = stretch ? p(2) : r.v[3];
        r.real = {1, 0, 0, 1, 0, 0};
        if (withBitmap && deviceDependent) attachBitmap16(in, r, 6 + 2 * (d + 4));
        else if (withBitmap) attachDib(in, r, 6 + 2 * (d + 4));
        break;
    }
    case WmfRecord::StretchDib:
        r = make(Op::StretchDiBits, {p(10), p(9), p(8), p(7), u32At(0), p(6), p(5), p(4), p(3), p(2)});
        attachDib(in, r, 28);
        break;
    case WmfRecord::SetDiBitsToDevice:
        r = make(Op::SetDiBitsToDevice, {p(8), p(7), p(6), p(5), kSrcCopy, p(4), p(3), p(6), p(5), p(0)});
        attachDib(in, r, 24);
        break;
    default:
        return;  // viewport, palette, region, escape and the rest draw nothing here
    }
    if (in.failed()) return;
    const bool creates = r.op == Op::CreatePen || r.op == Op::CreateBrush || r.op == Op::CreateFont ||
                         r.op == Op::CreateDibPatternBrush || r.op == Op::CreateNullObject;
    if (creates) {
        r.v[0] = takeSlot();
        if (r.v[0] == 0) return;
    }
    pending_.push_back(std::move(r));
}

}  // namespace formats::metafile
