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

using platform::Error;
using platform::PixelLayout;
using platform::Raster;
using platform::rowBytes;
namespace {

constexpr std::size_t kMetaHeaderBytes = 18;
// Where the placeable header's fields sit (the checksum is of the ten words before it),
// and those of the Windows metafile header behind it.
constexpr std::uint64_t kBoxAt = 6;
constexpr std::uint64_t kUnitsPerInchAt = 14;
constexpr std::uint64_t kChecksumAt = 20;
constexpr std::uint64_t kHeaderWordsAt = 2;
constexpr std::uint64_t kObjectCountAt = 10;
constexpr std::int64_t kHmmPerInch = 2540;  // hundredths of a millimetre

[[noreturn]] void invalid() { throw Error("Metafile is not valid"); }

// Sizes from a box of 16-bit values stay far inside 32 bits.
std::int32_t roundedDivide32(std::int64_t numerator, std::int64_t denominator) {
    return static_cast<std::int32_t>(roundedDivide(numerator, denominator));
}

// Parameter word i of a record (signed), counted from the first parameter.
std::int32_t param(ByteReader& in, std::uint64_t i) { return in.i16(6 + 2 * i); }

struct EmbeddedBitmap {
    Bitmap bitmap;
    bool bottomUp = false;
};

// A packed device-independent bitmap from byte `at` to the end of the record.
EmbeddedBitmap readDib(ByteReader& in, std::uint64_t at) {
    if (at >= in.size()) return {};
    const std::span<const std::uint8_t> packed = in.span(at, in.size() - at);
    const std::optional<std::size_t> headerBytes = packedDibHeaderBytes(packed);
    if (!headerBytes) return {};
    EmbeddedBitmap out;
    out.bottomUp = dibIsBottomUp(packed);
    if (std::optional<Raster> raster = tryDecodeDib(packed.first(*headerBytes), packed.subspan(*headerBytes)))
        out.bitmap = std::make_shared<const Raster>(std::move(*raster));
    return out;
}

// A device-dependent bitmap of the oldest form (type, width, height, bytes a row, planes,
// bits a pixel, then rows top first): one plane of 1, 16, 24 or 32 bits a pixel. Its
// colours are the device's: 1 bit black and white, the others blue, green, red.
Bitmap readBitmap16(ByteReader& in, std::uint64_t at) {
    const std::int32_t width = in.i16(at + 2);
    const std::int32_t height = in.i16(at + 4);
    const std::uint64_t rowBytes = static_cast<std::uint16_t>(in.i16(at + 6));
    const std::uint32_t planes = in.u8(at + 8);
    const std::uint32_t bits = in.u8(at + 9);
    if (in.failed() || width <= 0 || height <= 0 || planes != 1) return nullptr;
    if (bits != 1 && bits != 16 && bits != 24 && bits != 32) return nullptr;
    if (rowBytes < (static_cast<std::uint64_t>(width) * bits + 7) / 8 ||
        !in.fits(at + 10, static_cast<std::uint64_t>(height), rowBytes))
        return nullptr;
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
    return std::make_shared<const Raster>(std::move(raster));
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
        for (std::uint64_t k = 0; k + 1 < count; k += 2)
            rects.push_back({in.i16(at + 6 + 2 * k), top, in.i16(at + 8 + 2 * k), bottom});
        at += 8 + 2 * count;
    }
    if (in.failed()) rects.clear();
    return rects;
}

std::vector<Point> readPoints(ByteReader& in, std::uint64_t at, std::uint64_t count) {
    if (!in.fits(at, count, 4)) {
        in.fail();
        return {};
    }
    std::vector<Point> points(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) points[i] = {in.i16(at + 4 * i), in.i16(at + 4 * i + 2)};
    return points;
}

// The slot a record that creates an object fills in, or none for the others.
std::uint32_t* createdIndex(Record& r) {
    switch (r.op) {
    case Op::CreatePen: return &std::get<PenArgs>(r.args).index;
    case Op::CreateBrush: return &std::get<BrushArgs>(r.args).index;
    case Op::CreateFont: return &std::get<FontArgs>(r.args).index;
    case Op::CreateDibPatternBrush: return &std::get<PatternBrushArgs>(r.args).index;
    case Op::CreateNullObject: return &std::get<ObjectArgs>(r.args).index;
    default: return nullptr;
    }
}

}  // namespace

MetafileInfo readWmfLayout(std::span<const std::uint8_t> file) {
    ByteReader in(file);
    if (file.size() < kPlaceableHeaderBytes + kMetaHeaderBytes || in.u32(0) != kPlaceableKey) invalid();
    std::uint16_t checksum = 0;
    for (std::uint64_t at = 0; at < kChecksumAt; at += 2) checksum ^= in.u16(at);
    if (checksum != in.u16(kChecksumAt)) invalid();

    MetafileInfo info;
    info.kind = MetafileKind::Placeable;
    info.box = {in.i16(kBoxAt), in.i16(kBoxAt + 2), in.i16(kBoxAt + 4), in.i16(kBoxAt + 6)};
    info.unitsPerInch = in.u16(kUnitsPerInchAt);
    if (info.unitsPerInch == 0) invalid();
    const std::int64_t boxWidth = static_cast<std::int64_t>(info.box.right) - info.box.left;
    const std::int64_t boxHeight = static_cast<std::int64_t>(info.box.bottom) - info.box.top;
    info.nominalWidth = roundedDivide32(boxWidth * kHmmPerInch, info.unitsPerInch);
    info.nominalHeight = roundedDivide32(boxHeight * kHmmPerInch, info.unitsPerInch);
    info.widthPixels = roundedDivide32(static_cast<std::int64_t>(info.nominalWidth) * kScreenPixelsPerInch, kHmmPerInch);
    info.heightPixels = roundedDivide32(static_cast<std::int64_t>(info.nominalHeight) * kScreenPixelsPerInch, kHmmPerInch);

    const std::uint64_t meta = kPlaceableHeaderBytes;
    const std::uint16_t type = in.u16(meta);
    const std::uint16_t headerWords = in.u16(meta + kHeaderWordsAt);
    if ((type != 1 && type != 2) || headerWords != kMetaHeaderBytes / 2) invalid();
    info.handleCount = static_cast<std::uint32_t>(in.u16(meta + kObjectCountAt)) + 1;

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
    pending_.push_back({Op::SetMapMode, ValueArgs{kMmAnisotropic}});
    pending_.push_back({Op::SetWindowOrg, PointArgs{{info.box.left, info.box.top}}});
    pending_.push_back({Op::SetWindowExt, PointArgs{{info.box.right - info.box.left, info.box.bottom - info.box.top}}});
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

std::uint32_t WmfConverter::takeSlot() {
    if (!freedSlots_.empty()) {
        const std::uint32_t slot = *freedSlots_.begin();
        freedSlots_.erase(freedSlots_.begin());
        return slot + 1;
    }
    if (freshSlot_ < slotCount_) return ++freshSlot_;
    return 0;
}

void WmfConverter::convert(std::uint16_t function, std::span<const std::uint8_t> record) {
    ByteReader in(record);
    Record r;
    auto p = [&](std::uint64_t i) { return param(in, i); };
    auto u16At = [&](std::uint64_t i) { return static_cast<std::uint32_t>(static_cast<std::uint16_t>(p(i))); };
    auto u32At = [&](std::uint64_t i) { return in.u32(6 + 2 * i); };
    // Most records store their parameters last first: a point as y, x; a box as bottom,
    // right, top, left.
    auto pointAt = [&](std::uint64_t i) { return Point{p(i + 1), p(i)}; };
    auto boxAt = [&](std::uint64_t i) { return IntRect{p(i + 3), p(i + 2), p(i + 1), p(i)}; };
    // A blit's destination, stored height, width, y, x.
    auto destinationAt = [&](BlitArgs& args, std::uint64_t i) {
        args.x = p(i + 3);
        args.y = p(i + 2);
        args.width = p(i + 1);
        args.height = p(i);
    };
    auto set = [&](Op op, RecordArgs args) { r = Record{op, std::move(args)}; };
    const WmfRecord kind = static_cast<WmfRecord>(function);
    switch (kind) {
    case WmfRecord::Eof: set(Op::Eof, {}); break;
    case WmfRecord::SetBkColor: set(Op::SetBkColor, ValueArgs{static_cast<std::int32_t>(u32At(0))}); break;
    case WmfRecord::SetTextColor: set(Op::SetTextColor, ValueArgs{static_cast<std::int32_t>(u32At(0))}); break;
    case WmfRecord::SetBkMode: set(Op::SetBkMode, ValueArgs{p(0)}); break;
    case WmfRecord::SetMapMode: set(Op::SetMapMode, ValueArgs{p(0)}); break;
    case WmfRecord::SetRop2: set(Op::SetRop2, ValueArgs{p(0)}); break;
    case WmfRecord::SetPolyFillMode: set(Op::SetPolyFillMode, ValueArgs{p(0)}); break;
    case WmfRecord::SetStretchBltMode: set(Op::SetStretchBltMode, ValueArgs{p(0)}); break;
    case WmfRecord::SetTextAlign: set(Op::SetTextAlign, ValueArgs{static_cast<std::int32_t>(u16At(0))}); break;
    case WmfRecord::SetTextCharExtra: set(Op::SetTextCharExtra, ValueArgs{p(0)}); break;
    // Stored as the break count, then the extra space.
    case WmfRecord::SetTextJustification: set(Op::SetTextJustification, PointArgs{pointAt(0)}); break;
    case WmfRecord::SetWindowOrg: set(Op::SetWindowOrg, PointArgs{pointAt(0)}); break;
    case WmfRecord::SetWindowExt: set(Op::SetWindowExt, PointArgs{pointAt(0)}); break;
    case WmfRecord::OffsetWindowOrg: set(Op::OffsetWindowOrg, PointArgs{pointAt(0)}); break;
    case WmfRecord::SetViewportOrg: set(Op::SetViewportOrg, PointArgs{pointAt(0)}); break;
    case WmfRecord::OffsetViewportOrg: set(Op::OffsetViewportOrg, PointArgs{pointAt(0)}); break;
    case WmfRecord::ScaleWindowExt: set(Op::ScaleWindowExt, ScaleArgs{p(3), p(2), p(1), p(0)}); break;
    case WmfRecord::LineTo: set(Op::LineTo, PointArgs{pointAt(0)}); break;
    case WmfRecord::MoveTo: set(Op::MoveTo, PointArgs{pointAt(0)}); break;
    case WmfRecord::OffsetClipRgn: set(Op::OffsetClipRgn, PointArgs{pointAt(0)}); break;
    case WmfRecord::ExcludeClipRect: set(Op::ExcludeClipRect, BoxArgs{boxAt(0)}); break;
    case WmfRecord::IntersectClipRect: set(Op::IntersectClipRect, BoxArgs{boxAt(0)}); break;
    case WmfRecord::Ellipse: set(Op::Ellipse, BoxArgs{boxAt(0)}); break;
    case WmfRecord::Rectangle: set(Op::Rectangle, BoxArgs{boxAt(0)}); break;
    case WmfRecord::RoundRect: set(Op::RoundRect, RoundRectArgs{boxAt(2), pointAt(0)}); break;
    case WmfRecord::Arc:
    case WmfRecord::Pie:
    case WmfRecord::Chord: {
        const Op op = kind == WmfRecord::Arc ? Op::Arc : kind == WmfRecord::Pie ? Op::Pie : Op::Chord;
        set(op, ArcArgs{boxAt(4), pointAt(2), pointAt(0)});
        break;
    }
    case WmfRecord::SetPixel: set(Op::SetPixel, PixelArgs{pointAt(2), u32At(0)}); break;
    case WmfRecord::SaveDc: set(Op::SaveDc, {}); break;
    case WmfRecord::RestoreDc: set(Op::RestoreDc, ValueArgs{p(0)}); break;
    case WmfRecord::Polygon:
    case WmfRecord::Polyline:
        set(kind == WmfRecord::Polygon ? Op::Polygon : Op::Polyline, PolyArgs{readPoints(in, 8, u16At(0)), {}});
        break;
    case WmfRecord::PolyPolygon: {
        PolyArgs args;
        const std::uint64_t figures = u16At(0);
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < figures; ++i) {
            args.figureSizes.push_back(u16At(1 + i));
            total += args.figureSizes.back();
        }
        args.points = readPoints(in, 8 + 2 * figures, total);
        set(Op::PolyPolygon, std::move(args));
        break;
    }
    case WmfRecord::TextOut: {
        // Count, the characters padded to a whole word, y, x.
        const std::uint64_t count = u16At(0);
        const std::uint64_t padded = (count + 1) & ~1ull;
        const auto chars = in.span(8, count);
        TextArgs args;
        args.reference = pointAt(1 + padded / 2);
        args.text.assign(chars.begin(), chars.end());
        set(Op::ExtTextOut, std::move(args));
        break;
    }
    case WmfRecord::ExtTextOut: {
        // y, x, count, options, a rectangle when the options name one, the characters
        // padded to a whole word, the advances.
        TextArgs args;
        args.reference = pointAt(0);
        const std::uint64_t count = u16At(2);
        args.options = u16At(3);
        std::uint64_t at = 14;
        if (args.options & (kEtoOpaque | kEtoClipped)) {
            args.box = {in.i16(14), in.i16(16), in.i16(18), in.i16(20)};
            at = 22;
        }
        const auto chars = in.span(at, count);
        args.text.assign(chars.begin(), chars.end());
        const std::uint64_t dxAt = at + ((count + 1) & ~1ull);
        if (count != 0 && in.fits(dxAt, count, 2))
            for (std::uint64_t i = 0; i < count; ++i) args.dx.push_back(in.i16(dxAt + 2 * i));
        set(Op::ExtTextOut, std::move(args));
        break;
    }
    case WmfRecord::SelectObject: set(Op::SelectObject, ObjectArgs{static_cast<std::uint32_t>(p(0) + 1)}); break;
    case WmfRecord::DeleteObject: {
        const std::uint32_t slot = u16At(0);
        if (slot < freshSlot_) freedSlots_.insert(slot);
        set(Op::DeleteObject, ObjectArgs{slot + 1});
        break;
    }
    case WmfRecord::CreatePenIndirect: {
        // Style, width as a point (its y unused), colour.
        PenArgs args;
        args.style = u16At(0);
        args.width = p(1);
        args.color = u32At(3);
        set(Op::CreatePen, std::move(args));
        break;
    }
    case WmfRecord::CreateBrushIndirect: set(Op::CreateBrush, BrushArgs{0, u16At(0), u32At(1), u16At(3)}); break;
    case WmfRecord::CreateFontIndirect: {
        // Height, width, escapement, orientation, weight, then bytes: italic, underline,
        // strike-out, charset, three precision and quality bytes, pitch and family, and
        // the face name of up to 32 characters.
        FontArgs args;
        args.height = p(0);
        args.width = p(1);
        args.escapement = p(2);
        args.orientation = p(3);
        args.weight = p(4);
        args.italic = in.u8(16) != 0;
        args.underline = in.u8(17) != 0;
        args.strikeOut = in.u8(18) != 0;
        args.charset = in.u8(19);
        args.pitchAndFamily = in.u8(23);
        for (std::uint64_t i = 0; i < 32 && 24 + i < in.size(); ++i) {
            const std::uint8_t c = in.u8(24 + i);
            if (c == 0) break;
            args.face.push_back(c);
        }
        set(Op::CreateFont, std::move(args));
        break;
    }
    case WmfRecord::DibCreatePatternBrush:
        set(Op::CreateDibPatternBrush, PatternBrushArgs{0, u16At(1), readDib(in, 10).bitmap});
        break;
    case WmfRecord::CreatePalette:
    case WmfRecord::CreatePatternBrush: set(Op::CreateNullObject, ObjectArgs{0}); break;
    case WmfRecord::CreateRegion: {
        // The player keeps no regions: the converter does, and hands their rectangles on.
        const std::uint32_t slot = takeSlot();
        if (slot != 0) regions_[slot - 1] = readRegion(in);
        return;
    }
    case WmfRecord::FillRegion:
    case WmfRecord::FrameRegion:
    case WmfRecord::PaintRegion:
    case WmfRecord::InvertRegion:
    case WmfRecord::SelectClipRegion: {
        // The region's slot; the brush's; the frame's width and height (y, x).
        const auto region = regions_.find(u16At(0));
        if (region == regions_.end()) return;
        if (kind == WmfRecord::SelectClipRegion) {
            set(Op::ExtSelectClipRgn, ClipRegionArgs{kRgnCopy, true, true, region->second});
            break;
        }
        RegionArgs args;
        args.brush = static_cast<std::uint32_t>(p(1) + 1);
        if (kind == WmfRecord::FrameRegion) args.stroke = pointAt(2);
        args.rects = region->second;
        const Op op = kind == WmfRecord::FillRegion    ? Op::FillRgn
                      : kind == WmfRecord::FrameRegion ? Op::FrameRgn
                      : kind == WmfRecord::PaintRegion ? Op::PaintRgn
                                                       : Op::InvertRgn;
        set(op, std::move(args));
        break;
    }
    case WmfRecord::PatBlt: {
        // Raster operation, height, width, y, x.
        BlitArgs args;
        args.rop = u32At(0);
        destinationAt(args, 2);
        set(Op::BitBlt, std::move(args));
        break;
    }
    case WmfRecord::DibBitBlt:
    case WmfRecord::DibStretchBlt:
    case WmfRecord::BitBlt:
    case WmfRecord::StretchBlt: {
        // Raster operation, the source height and width (stretching ones), source y, x,
        // destination height, width, y, x, the bitmap. Without a bitmap these records carry
        // one reserved word more and paint the brush. The older two carry a
        // device-dependent bitmap, the newer two a packed DIB.
        const bool stretch = kind == WmfRecord::DibStretchBlt || kind == WmfRecord::StretchBlt;
        const bool deviceDependent = kind == WmfRecord::BitBlt || kind == WmfRecord::StretchBlt;
        const std::uint64_t words = (in.size() - 6) / 2;
        const bool withBitmap = words > (stretch ? 11u : 9u);
        const std::uint64_t d = (stretch ? 6 : 4) + (withBitmap ? 0 : 1);  // the destination height
        BlitArgs args;
        destinationAt(args, d);
        args.rop = u32At(0);
        args.sourceX = stretch ? p(5) : p(3);
        args.sourceY = stretch ? p(4) : p(2);
        args.sourceWidth = stretch ? p(3) : args.width;
        args.sourceHeight = stretch ? p(2) : args.height;
        args.sourceTransform = {1, 0, 0, 1, 0, 0};
        if (withBitmap && deviceDependent) {
            args.bitmap = readBitmap16(in, 6 + 2 * (d + 4));
        } else if (withBitmap) {
            EmbeddedBitmap dib = readDib(in, 6 + 2 * (d + 4));
            args.bitmap = std::move(dib.bitmap);
            args.bottomUp = dib.bottomUp;
        }
        set(Op::StretchBlt, std::move(args));
        break;
    }
    case WmfRecord::StretchDib:
    case WmfRecord::SetDiBitsToDevice: {
        // StretchDIB: raster operation, usage, source height, width, y, x, destination
        // height, width, y, x, the bitmap. SetDIBitsToDevice: usage, scan lines, first
        // scan, source y, x, height, width, destination y, x, the bitmap.
        const bool stretch = kind == WmfRecord::StretchDib;
        BlitArgs args;
        destinationAt(args, stretch ? 7 : 5);
        args.rop = stretch ? u32At(0) : kSrcCopy;
        args.sourceX = stretch ? p(6) : p(4);
        args.sourceY = stretch ? p(5) : p(3);
        args.sourceWidth = stretch ? p(4) : p(6);
        args.sourceHeight = stretch ? p(3) : p(5);
        args.usage = static_cast<std::uint32_t>(stretch ? p(2) : p(0));
        EmbeddedBitmap dib = readDib(in, stretch ? 28 : 24);
        args.bitmap = std::move(dib.bitmap);
        args.bottomUp = dib.bottomUp;
        set(stretch ? Op::StretchDiBits : Op::SetDiBitsToDevice, std::move(args));
        break;
    }
    default: return;  // viewport, palette, region, escape and the rest draw nothing here
    }
    if (in.failed()) return;
    if (std::uint32_t* index = createdIndex(r)) {
        *index = takeSlot();
        if (*index == 0) return;
    }
    pending_.push_back(std::move(r));
}

}  // namespace formats::metafile
