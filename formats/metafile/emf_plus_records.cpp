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

#include <QBuffer>
#include <QImageReader>

#include "formats/metafile/byte_reader.h"

namespace formats::metafile {

namespace {

constexpr std::uint32_t kHeaderType = 1;
constexpr std::uint32_t kEofType = 14;
constexpr std::uint32_t kCommentType = 70;
constexpr std::uint32_t kPlusIdentifier = 0x2B464D45;  // "EMF+"
constexpr std::size_t kRecordHead = 12;
constexpr std::uint16_t kColorBrush = 0x8000;
constexpr std::uint16_t kCompressed = 0x4000;
constexpr std::uint16_t kRelative = 0x0800;
constexpr std::uint16_t kContinued = 0x8000;
// The largest object joined from parts, and the most pixels of one image.
constexpr std::uint32_t kMaxObjectBytes = 64u << 20;
constexpr std::int64_t kMaxImagePixels = 8ll << 20;
constexpr std::int64_t kFreeImagePixels = 4ll << 20;
constexpr std::uint32_t kMaxRegionNodes = 256;
// Combining two paths costs about the product of their sizes (measured: two 4,000-edge
// paths 1.4 s); one region may combine parts worth about a second.
constexpr std::int64_t kMaxRegionWork = 16'000'000;
constexpr double kInfinite = 4194304;

QColor argb(std::uint32_t v) { return QColor::fromRgba(v); }
bool finite(double v) { return std::isfinite(v) && std::fabs(v) < 1e12; }

PlusUnit unitOf(std::uint32_t v) { return v <= 6 ? static_cast<PlusUnit>(v) : PlusUnit::Pixel; }

// A coordinate of a relative point: one byte of 7 bits or two of 15, signed.
double relativeStep(ByteReader& in, std::uint64_t& at) {
    const std::uint8_t first = in.u8(at++);
    if (!(first & 0x80)) return static_cast<std::int8_t>(static_cast<std::uint8_t>(first << 1)) / 2;
    const std::uint16_t both = static_cast<std::uint16_t>(((first & 0x7F) << 8) | in.u8(at++));
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(both << 1)) / 2;
}

// count points at `at`, in the form the flags give; `at` moves past them.
bool readPoints(ByteReader& in, std::uint64_t& at, std::uint64_t count, std::uint16_t flags, std::vector<QPointF>& out) {
    if (flags & kRelative) {
        if (!in.fits(at, count, 2)) return false;  // at least one byte a coordinate
        double x = 0;
        double y = 0;
        for (std::uint64_t i = 0; i < count && !in.failed(); ++i) {
            x += relativeStep(in, at);
            y += relativeStep(in, at);
            out.emplace_back(x, y);
        }
        return !in.failed();
    }
    const bool small = flags & kCompressed;
    if (!in.fits(at, count, small ? 4 : 8)) return false;
    out.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i, at += small ? 4 : 8) {
        if (small) out.emplace_back(in.i16(at), in.i16(at + 2));
        else {
            const double x = in.f32(at);
            const double y = in.f32(at + 4);
            if (!finite(x) || !finite(y)) return false;
            out.emplace_back(x, y);
        }
    }
    return true;
}

bool readRects(ByteReader& in, std::uint64_t at, std::uint64_t count, bool small, std::vector<QRectF>& out) {
    if (!in.fits(at, count, small ? 8 : 16)) return false;
    for (std::uint64_t i = 0; i < count; ++i, at += small ? 8 : 16) {
        const QRectF r = small ? QRectF(in.i16(at), in.i16(at + 2), in.i16(at + 4), in.i16(at + 6))
                               : QRectF(in.f32(at), in.f32(at + 4), in.f32(at + 8), in.f32(at + 12));
        if (!finite(r.x()) || !finite(r.y()) || !finite(r.width()) || !finite(r.height())) return false;
        out.push_back(r);
    }
    return true;
}

QRectF rectF(ByteReader& in, std::uint64_t at) { return QRectF(in.f32(at), in.f32(at + 4), in.f32(at + 8), in.f32(at + 12)); }
bool finiteRect(const QRectF& r) { return finite(r.x()) && finite(r.y()) && finite(r.width()) && finite(r.height()); }

// ---- images ----

// Pixel data in one of the plain formats, rows top first.
std::shared_ptr<const QImage> plainPixels(ByteReader& in, std::uint64_t at, int width, int height, std::int32_t stride, std::uint32_t format) {
    std::vector<QRgb> palette;
    if (format & 0x00010000) {  // indexed: a palette leads the pixels
        const std::uint64_t entries = in.u32(at + 4);
        if (entries > 256 || !in.fits(at + 8, entries, 4)) return nullptr;
        for (std::uint64_t i = 0; i < entries; ++i) palette.push_back(in.u32(at + 8 + 4 * i));
        at += 8 + 4 * entries;
    }
    const int bits = static_cast<int>((format >> 8) & 0xFF);
    if (bits == 0 || stride == 0) return nullptr;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(stride)));
    if (rowBytes * 8 < static_cast<std::uint64_t>(width) * bits || !in.fits(at, static_cast<std::uint64_t>(height), rowBytes)) return nullptr;
    auto image = std::make_shared<QImage>(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const std::uint64_t row = at + static_cast<std::uint64_t>(y) * rowBytes;
        QRgb* out = reinterpret_cast<QRgb*>(image->scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint64_t p = row + static_cast<std::uint64_t>(x) * bits / 8;
            QRgb c = 0;
            switch (format) {
            case 0x00030101: case 0x00030402: case 0x00030803: {
                const int shift = 8 - bits - (x * bits) % 8;
                const std::size_t index = (in.u8(p) >> shift) & ((1 << bits) - 1);
                c = index < palette.size() ? palette[index] : 0xFF000000u;
                break;
            }
            case 0x00021005: { const int v = in.u16(p); c = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31); break; }
            case 0x00021006: { const int v = in.u16(p); c = qRgb(((v >> 11) & 31) * 255 / 31, ((v >> 5) & 63) * 255 / 63, (v & 31) * 255 / 31); break; }
            case 0x00061007: { const int v = in.u16(p); c = qRgba(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31, v & 0x8000 ? 255 : 0); break; }
            case 0x00021808: c = qRgb(in.u8(p + 2), in.u8(p + 1), in.u8(p)); break;
            case 0x00022009: c = in.u32(p) | 0xFF000000u; break;
            case 0x0026200A: c = in.u32(p); break;
            case 0x000E200B: c = qUnpremultiply(in.u32(p)); break;
            default: return nullptr;
            }
            out[x] = c;
        }
    }
    if (in.failed()) return nullptr;
    return image;
}

// A compressed picture (a PNG, JPEG, GIF or BMP file) through Qt's readers, its size
// checked before its pixels are made: as for the GDI bitmaps, past 4 megapixels
// it must bring a byte for every 64 pixels.
std::shared_ptr<const QImage> compressedPixels(std::span<const std::uint8_t> bytes) {
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    const std::int64_t pixels = static_cast<std::int64_t>(size.width()) * size.height();
    if (!size.isValid() || pixels > kMaxImagePixels || (pixels > kFreeImagePixels && static_cast<std::int64_t>(bytes.size()) * 64 < pixels))
        return nullptr;
    QImage image;
    if (!reader.read(&image) || image.isNull()) return nullptr;
    return std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32));
}

std::shared_ptr<const QImage> readImage(ByteReader& in, std::uint64_t at) {
    if (in.u32(at + 4) != 1) return nullptr;  // metafile images are not drawn
    const std::int32_t width = in.i32(at + 8);
    const std::int32_t height = in.i32(at + 12);
    const std::int32_t stride = in.i32(at + 16);
    const std::uint32_t format = in.u32(at + 20);
    const std::uint32_t kind = in.u32(at + 24);
    if (in.failed()) return nullptr;
    if (kind == 1) return compressedPixels(in.span(at + 28, in.size() - std::min<std::uint64_t>(in.size(), at + 28)));
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > kMaxImagePixels) return nullptr;
    return plainPixels(in, at + 28, width, height, stride, format);
}

// ---- objects ----

bool readBrush(ByteReader& in, std::uint64_t at, PlusBrush& out) {
    const std::uint32_t type = in.u32(at + 4);
    const std::uint64_t d = at + 8;
    switch (type) {
    case 0: out.kind = PlusBrush::Kind::Solid; out.color = argb(in.u32(d)); break;
    case 1:
        out.kind = PlusBrush::Kind::Hatch;
        out.hatch = in.u32(d);
        out.color = argb(in.u32(d + 4));
        out.other = argb(in.u32(d + 8));
        break;
    case 2: {
        out.kind = PlusBrush::Kind::Texture;
        const std::uint32_t flags = in.u32(d);
        out.texture = readImage(in, d + 8 + ((flags & 0x2) ? 24 : 0));
        break;
    }
    case 3: out.kind = PlusBrush::Kind::PathGradient; out.color = argb(in.u32(d + 8)); break;
    case 4:
        out.kind = PlusBrush::Kind::LinearGradient;
        out.rect = rectF(in, d + 8);
        out.color = argb(in.u32(d + 24));
        out.other = argb(in.u32(d + 28));
        if (!finiteRect(out.rect)) return false;
        break;
    default: return false;
    }
    return !in.failed();
}

bool readPen(ByteReader& in, std::uint64_t at, PlusPen& out) {
    const std::uint32_t flags = in.u32(at + 8);
    out.unit = unitOf(in.u32(at + 12));
    out.width = in.f32(at + 16);
    std::uint64_t p = at + 20;
    if (flags & 0x01) p += 24;  // a transform of the pen's own
    if (flags & 0x02) { out.startCap = in.i32(p); p += 4; }
    if (flags & 0x04) p += 4;  // the end cap: drawn like the start cap
    if (flags & 0x08) { out.join = in.i32(p); p += 4; }
    if (flags & 0x10) { out.miterLimit = in.f32(p); p += 4; }
    if (flags & 0x20) { out.lineStyle = in.i32(p); p += 4; }
    if (flags & 0x40) p += 4;
    if (flags & 0x80) p += 4;
    if (flags & 0x100) {
        const std::uint64_t count = in.u32(p);
        if (count > 64 || !in.fits(p + 4, count, 4)) return false;
        for (std::uint64_t i = 0; i < count; ++i) out.dashes.push_back(in.f32(p + 4 + 4 * i));
        p += 4 + 4 * count;
    }
    if (flags & 0x200) p += 4;
    if (flags & 0x400) { const std::uint64_t count = in.u32(p); if (!in.fits(p + 4, count, 4)) return false; p += 4 + 4 * count; }
    if (flags & 0x800) { const std::uint64_t bytes = in.u32(p); if (!in.fits(p + 4, bytes, 1)) return false; p += 4 + bytes; }
    if (flags & 0x1000) { const std::uint64_t bytes = in.u32(p); if (!in.fits(p + 4, bytes, 1)) return false; p += 4 + bytes; }
    if (!finite(out.width) || !finite(out.miterLimit)) return false;
    for (double dash : out.dashes)
        if (!finite(dash) || dash <= 0) return false;
    return readBrush(in, p, out.brush);
}

bool readPath(ByteReader& in, std::uint64_t at, QPainterPath& out) {
    const std::uint64_t count = in.u32(at + 4);
    const std::uint32_t flags = in.u32(at + 8);
    std::uint64_t p = at + 12;
    std::vector<QPointF> points;
    if (!readPoints(in, p, count, static_cast<std::uint16_t>(flags), points)) return false;
    std::vector<std::uint8_t> types;
    if (flags & 0x1000) {  // run-length types: a run count (6 bits) and the type
        while (types.size() < count) {
            const std::uint8_t run = in.u8(p) & 0x3F;
            const std::uint8_t type = in.u8(p + 1);
            if (in.failed() || run == 0) return false;
            types.insert(types.end(), std::min<std::uint64_t>(run, count - types.size()), type);
            p += 2;
        }
    } else {
        const std::span<const std::uint8_t> bytes = in.span(p, count);
        types.assign(bytes.begin(), bytes.end());
    }
    if (in.failed()) return false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int type = types[i] & 0x07;
        if (type == 0 || i == 0) out.moveTo(points[i]);
        else if (type == 3 && i + 2 < points.size()) {
            out.cubicTo(points[i], points[i + 1], points[i + 2]);
            i += 2;
        } else out.lineTo(points[i]);
        if (types[i] & 0x80) out.closeSubpath();
    }
    return true;
}

// A region: a tree of nodes written root first, each combining node followed by its two
// children. Read with a stack of the combinations waiting for their children.
bool readRegion(ByteReader& in, std::uint64_t at, QPainterPath& out, std::int64_t& work) {
    const std::uint64_t nodes = in.u32(at + 4);
    if (nodes > kMaxRegionNodes) return false;
    struct Pending {
        std::uint32_t op;
        std::optional<QPainterPath> left;
    };
    std::vector<Pending> stack;
    std::uint64_t p = at + 8;
    for (std::uint64_t read = 0; read <= nodes + 1; ++read) {
        const std::uint32_t type = in.u32(p);
        p += 4;
        if (in.failed()) return false;
        if (type >= 1 && type <= 5) {
            if (stack.size() >= kMaxRegionNodes) return false;
            stack.push_back({type, std::nullopt});
            continue;
        }
        QPainterPath leaf;
        if (type == 0x10000000) {
            const QRectF r = rectF(in, p);
            if (!finiteRect(r)) return false;
            leaf.addRect(r);
            p += 16;
        } else if (type == 0x10000001) {
            const std::uint64_t bytes = in.u32(p);
            if (!in.fits(p + 4, bytes, 1)) return false;
            ByteReader sub(in.span(p + 4, bytes));
            if (!readPath(sub, 0, leaf)) return false;
            p += 4 + bytes;
        } else if (type == 0x10000003) {
            leaf.addRect(-kInfinite, -kInfinite, 2 * kInfinite, 2 * kInfinite);
        } else if (type != 0x10000002) {
            return false;
        }
        // Fold the leaf into the combinations that wait for it.
        while (true) {
            if (stack.empty()) {
                out = leaf;
                return true;
            }
            Pending& top = stack.back();
            if (!top.left) {
                top.left = leaf;
                break;
            }
            const QPainterPath& a = *top.left;
            work += combineWork(a, leaf);
            if (work > kMaxRegionWork) return false;
            switch (top.op) {
            case 1: leaf = a.intersected(leaf); break;
            case 2: leaf = a.united(leaf); break;
            case 3: leaf = a.united(leaf).subtracted(a.intersected(leaf)); break;
            case 4: leaf = a.subtracted(leaf); break;
            default: leaf = leaf.subtracted(a); break;
            }
            stack.pop_back();
        }
    }
    return false;
}

bool readFont(ByteReader& in, std::uint64_t at, PlusFont& out) {
    out.emSize = in.f32(at + 4);
    out.unit = unitOf(in.u32(at + 8));
    out.style = in.u32(at + 12);
    const std::uint64_t length = in.u32(at + 20);
    if (length > 64 || !in.fits(at + 24, length, 2) || !finite(out.emSize)) return false;
    for (std::uint64_t i = 0; i < length; ++i) out.family.push_back(static_cast<char16_t>(in.u16(at + 24 + 2 * i)));
    return !in.failed();
}

bool parseObject(std::uint32_t type, ByteReader& in, PlusObject& out, std::int64_t& work) {
    switch (type) {
    case 1: { PlusBrush b; if (!readBrush(in, 0, b)) return false; out = std::move(b); return true; }
    case 2: { PlusPen p; if (!readPen(in, 0, p)) return false; out = std::move(p); return true; }
    case 3: { QPainterPath p; if (!readPath(in, 0, p)) return false; out = std::move(p); return true; }
    case 4: { QPainterPath p; if (!readRegion(in, 0, p, work)) return false; out = std::move(p); return true; }
    case 5: out = PlusImage{readImage(in, 0)}; return true;
    case 6: { PlusFont f; if (!readFont(in, 0, f)) return false; out = std::move(f); return true; }
    case 7: {
        PlusStringFormat f{in.u32(4), in.u32(12), in.u32(16)};
        if (in.failed()) return false;
        out = f;
        return true;
    }
    default: out = std::monostate{}; return true;  // image attributes, line caps: nothing to draw
    }
}

void readBrushRef(ByteReader& in, std::uint64_t at, std::uint16_t flags, PlusBrushRef& out) {
    out.isColor = (flags & kColorBrush) != 0;
    const std::uint32_t v = in.u32(at);
    if (out.isColor) out.color = argb(v);
    else out.id = v;
}

bool parseDrawing(std::uint16_t type, std::uint16_t flags, ByteReader& in, PlusRecord& r) {
    const bool small = flags & kCompressed;
    std::uint64_t at = 0;
    switch (r.op) {
    case PlusOp::Header:
        r.dual = flags & 1;
        r.video = in.u32(4) & 1;
        r.dpiX = in.u32(8);
        r.dpiY = in.u32(12);
        return !in.failed() && r.dpiX > 0 && r.dpiY > 0;
    case PlusOp::Clear: r.brush.isColor = true; r.brush.color = argb(in.u32(0)); break;
    case PlusOp::FillRects:
        readBrushRef(in, 0, flags, r.brush);
        return readRects(in, 8, in.u32(4), small, r.rects) && !in.failed();
    case PlusOp::DrawRects: return readRects(in, 4, in.u32(0), small, r.rects) && !in.failed();
    case PlusOp::FillEllipse: readBrushRef(in, 0, flags, r.brush); return readRects(in, 4, 1, small, r.rects) && !in.failed();
    case PlusOp::DrawEllipse: return readRects(in, 0, 1, small, r.rects);
    case PlusOp::FillPie:
        readBrushRef(in, 0, flags, r.brush);
        at = 4;
        [[fallthrough]];
    case PlusOp::DrawPie: case PlusOp::DrawArc:
        r.startAngle = in.f32(at);
        r.sweepAngle = in.f32(at + 4);
        return finite(r.startAngle) && finite(r.sweepAngle) && readRects(in, at + 8, 1, small, r.rects) && !in.failed();
    case PlusOp::FillPolygon:
        readBrushRef(in, 0, flags, r.brush);
        at = 8;
        return readPoints(in, at, in.u32(4), flags, r.points) && !in.failed();
    case PlusOp::DrawLines: case PlusOp::DrawBeziers:
        r.closed = flags & 0x2000;
        at = 4;
        return readPoints(in, at, in.u32(0), flags, r.points) && !in.failed();
    case PlusOp::FillClosedCurve:
        readBrushRef(in, 0, flags, r.brush);
        r.winding = flags & 0x2000;
        r.tension = in.f32(4);
        at = 12;
        return finite(r.tension) && readPoints(in, at, in.u32(8), flags, r.points) && !in.failed();
    case PlusOp::DrawClosedCurve:
        r.tension = in.f32(0);
        at = 8;
        return finite(r.tension) && readPoints(in, at, in.u32(4), flags, r.points) && !in.failed();
    case PlusOp::DrawCurve:
        r.tension = in.f32(0);
        r.offset = in.u32(4);
        r.segments = in.u32(8);
        at = 16;
        return finite(r.tension) && readPoints(in, at, in.u32(12), flags, r.points) && !in.failed();
    case PlusOp::FillRegion: case PlusOp::FillPath: readBrushRef(in, 0, flags, r.brush); break;
    case PlusOp::DrawPath: r.penId = in.u32(0); break;
    case PlusOp::DrawImage: case PlusOp::DrawImagePoints:
        r.sourceUnit = unitOf(in.u32(4));
        r.source = rectF(in, 8);
        if (!finiteRect(r.source)) return false;
        if (r.op == PlusOp::DrawImage) return readRects(in, 24, 1, small, r.rects) && !in.failed();
        at = 28;
        return in.u32(24) == 3 && readPoints(in, at, 3, flags, r.points) && !in.failed();
    case PlusOp::DrawString: {
        readBrushRef(in, 0, flags, r.brush);
        r.formatId = in.u32(4);
        const std::uint64_t length = in.u32(8);
        if (!readRects(in, 12, 1, false, r.rects) || !in.fits(28, length, 2)) return false;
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
        at = 16 + 2 * count;
        if (!readPoints(in, at, count, 0, r.points)) return false;
        if (hasMatrix) {
            r.matrix = QTransform(in.f32(at), in.f32(at + 4), in.f32(at + 8), in.f32(at + 12), in.f32(at + 16), in.f32(at + 20));
            if (!r.matrix.isInvertible() || !finite(r.matrix.m11() + r.matrix.m12() + r.matrix.m21() + r.matrix.m22() + r.matrix.dx() + r.matrix.dy())) return false;
        }
        break;
    }
    case PlusOp::SetAntiAliasMode: r.antialias = flags & 1; break;
    case PlusOp::Save: case PlusOp::Restore: case PlusOp::BeginContainerNoParams: case PlusOp::EndContainer:
        r.stackIndex = in.u32(0);
        break;
    case PlusOp::BeginContainer:
        r.unit = unitOf((flags >> 8) & 0xFF);
        r.rects.push_back(rectF(in, 0));
        r.source = rectF(in, 16);
        r.stackIndex = in.u32(32);
        if (!finiteRect(r.rects[0]) || !finiteRect(r.source)) return false;
        break;
    case PlusOp::SetWorldTransform: case PlusOp::MultiplyWorldTransform:
        r.append = flags & 0x2000;
        r.matrix = QTransform(in.f32(0), in.f32(4), in.f32(8), in.f32(12), in.f32(16), in.f32(20));
        if (!finite(r.matrix.m11() + r.matrix.m12() + r.matrix.m21() + r.matrix.m22() + r.matrix.dx() + r.matrix.dy())) return false;
        break;
    case PlusOp::TranslateWorldTransform: case PlusOp::ScaleWorldTransform: case PlusOp::OffsetClip:
        r.append = flags & 0x2000;
        r.dx = in.f32(0);
        r.dy = in.f32(4);
        if (!finite(r.dx) || !finite(r.dy)) return false;
        break;
    case PlusOp::RotateWorldTransform:
        r.append = flags & 0x2000;
        r.angle = in.f32(0);
        if (!finite(r.angle)) return false;
        break;
    case PlusOp::SetPageTransform:
        r.unit = unitOf(flags & 0xFF);
        r.pageScale = in.f32(0);
        if (!finite(r.pageScale) || r.pageScale == 0) return false;
        break;
    case PlusOp::SetClipRect: r.combineMode = (flags >> 8) & 0xF; return readRects(in, 0, 1, false, r.rects);
    case PlusOp::SetClipPath: case PlusOp::SetClipRegion: r.combineMode = (flags >> 8) & 0xF; break;
    case PlusOp::EndOfFile: case PlusOp::GetDc: case PlusOp::ResetWorldTransform: case PlusOp::ResetClip: break;
    default: (void)type; return false;
    }
    return !in.failed();
}

bool knownOp(std::uint16_t type) {
    switch (static_cast<PlusOp>(type)) {
    case PlusOp::Header: case PlusOp::EndOfFile: case PlusOp::GetDc: case PlusOp::Object: case PlusOp::Clear:
    case PlusOp::FillRects: case PlusOp::DrawRects: case PlusOp::FillPolygon: case PlusOp::DrawLines:
    case PlusOp::FillEllipse: case PlusOp::DrawEllipse: case PlusOp::FillPie: case PlusOp::DrawPie:
    case PlusOp::DrawArc: case PlusOp::FillRegion: case PlusOp::FillPath: case PlusOp::DrawPath:
    case PlusOp::FillClosedCurve: case PlusOp::DrawClosedCurve: case PlusOp::DrawCurve: case PlusOp::DrawBeziers:
    case PlusOp::DrawImage: case PlusOp::DrawImagePoints: case PlusOp::DrawString: case PlusOp::SetAntiAliasMode:
    case PlusOp::Save: case PlusOp::Restore: case PlusOp::BeginContainer: case PlusOp::BeginContainerNoParams:
    case PlusOp::EndContainer: case PlusOp::SetWorldTransform: case PlusOp::ResetWorldTransform:
    case PlusOp::MultiplyWorldTransform: case PlusOp::TranslateWorldTransform: case PlusOp::ScaleWorldTransform:
    case PlusOp::RotateWorldTransform: case PlusOp::SetPageTransform: case PlusOp::ResetClip:
    case PlusOp::SetClipRect: case PlusOp::SetClipPath: case PlusOp::SetClipRegion: case PlusOp::OffsetClip:
    case PlusOp::DrawDriverString:
        return true;
    case PlusOp::GdiRecords:
        return false;
    }
    return false;
}

}  // namespace

std::int64_t combineWork(const QPainterPath& a, const QPainterPath& b) {
    return 2 * static_cast<std::int64_t>(a.elementCount() + 1) * (b.elementCount() + 1);
}

PlusRecordReader::PlusRecordReader(std::span<const std::uint8_t> emf) : emf_(emf) {
    ByteReader in(emf_);
    emfOffset_ = in.u32(4);
}

PlusRecordReader::Raw PlusRecordReader::nextRaw(std::uint16_t& type, std::uint16_t& flags, std::span<const std::uint8_t>& data) {
    while (true) {
        if (commentOffset_ + kRecordHead <= comment_.size()) {
            ByteReader head(comment_.subspan(static_cast<std::size_t>(commentOffset_)));
            type = head.u16(0);
            flags = head.u16(2);
            const std::uint64_t size = head.u32(4);
            const std::uint64_t dataSize = head.u32(8);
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
            if (emfOffset_ + 8 > emf_.size()) return gdiRecords_.empty() ? Raw::End : Raw::Gdi;
            ByteReader head(emf_.subspan(static_cast<std::size_t>(emfOffset_)));
            const std::uint32_t recordType = head.u32(0);
            const std::uint64_t size = head.u32(4);
            if (size < 8 || size > head.size()) {
                emfOffset_ = emf_.size();
                continue;
            }
            if (recordType == kCommentType && size >= 16 && head.u32(12) == kPlusIdentifier) {
                const std::uint64_t dataSize = std::min<std::uint64_t>(head.u32(8), size - 12);
                if (dataSize >= 4) comment_ = emf_.subspan(static_cast<std::size_t>(emfOffset_ + 16), static_cast<std::size_t>(dataSize - 4));
            } else if (afterGetDc_ && recordType != kEofType && recordType != kHeaderType) {
                if (gdiRecords_.empty()) {
                    for (std::uint32_t word : {kHeaderType, 8u})
                        for (int i = 0; i < 4; ++i) gdiRecords_.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
                }
                const auto record = emf_.subspan(static_cast<std::size_t>(emfOffset_), static_cast<std::size_t>(size));
                gdiRecords_.insert(gdiRecords_.end(), record.begin(), record.end());
            }
            emfOffset_ += size;
            if (!comment_.empty() && !gdiRecords_.empty()) return Raw::Gdi;
        }
    }
}

bool PlusRecordReader::object(std::uint16_t flags, std::span<const std::uint8_t> data, PlusRecord& out) {
    const std::uint32_t type = (flags >> 8) & 0x7F;
    std::span<const std::uint8_t> whole = data;
    if (flags & kContinued) {
        ByteReader in(data);
        const std::uint32_t total = in.u32(0);
        if (in.failed() || total > kMaxObjectBytes || total > emf_.size()) return false;
        if (continuedFlags_ != (flags & 0x7FFF) || continued_.empty()) {
            continued_.clear();
            continuedTotal_ = total;
            continuedFlags_ = flags & 0x7FFF;
        }
        if (total != continuedTotal_) return false;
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
    const bool ok = parseObject(type, in, out.object, out.work);
    continued_.clear();
    continuedTotal_ = 0;
    continuedFlags_ = 0;
    return ok;
}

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
            gdiRecords_.clear();
            afterGetDc_ = false;
            return true;
        }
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
        if (size < 8 || in.failed()) break;
        if (type != kHeaderType && type != kEofType && type != kCommentType) return false;
        offset += size;
    }
    return true;
}

}  // namespace formats::metafile
