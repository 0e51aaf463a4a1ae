// EMF+ objects: brushes, pens, paths, regions, images, fonts and string formats, and the
// field readers the records share with them.
//
// An object starts with a 32-bit version word. Paths are points (floats, 16-bit integers
// or relative steps) and a type byte for each (start, line, Bezier; 0x80 closes the
// figure), the types possibly run-length coded. Regions are trees of combined parts,
// written root first. Images are plain pixel data of a named format (a palette first for
// the indexed ones) or a compressed picture file.

#include "formats/metafile/emf_plus_fields.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QBuffer>
#include <QImageReader>

namespace formats::metafile {

namespace {

// The most pixels of one image, and how many it may have before it must pay with bytes.
constexpr std::int64_t kMaxImagePixels = 8ll << 20;
// An image with more pixels than this must be backed by enough file bytes. Up to it, a tiny file
// may still expand to 4,194,304 pixels without paying.
constexpr std::int64_t kFreeImagePixels = 4ll << 20;
// Bounds both the node count a region may state and the depth of the stack of waiting combinations
// in readRegion.
constexpr std::uint32_t kMaxRegionNodes = 256;
// Combining two paths costs about the product of their sizes (measured: two 4,000-edge
// paths 1.4 s); one region may combine parts worth about a second.
constexpr std::int64_t kMaxRegionWork = 16'000'000;
// Half the side of the square that stands in for an infinite region. A finite square, 8,388,608
// units wide around the origin, can be combined with other paths like an ordinary leaf.
constexpr double kInfinite = 4194304;

// A coordinate of a relative point: one byte of 7 bits or two of 15, signed.
double relativeStep(ByteReader& in, std::uint64_t& at) {
    // The top bit of the first byte tells the two forms apart, and at moves by one or two bytes
    // accordingly. The caller must therefore read coordinates strictly in their stored order.
    const std::uint8_t first = in.u8(at++);
    // Doubling moves the sign bit of the 7-bit value into the sign bit of an int8, and halving
    // restores the size. 0x7F becomes 0xFE, which is -2, and yields -1; 0x40 yields -64. The range
    // is -64 to 63.
    if (!(first & 0x80)) return static_cast<std::int8_t>(static_cast<std::uint8_t>(first << 1)) / 2;
    const std::uint16_t both = static_cast<std::uint16_t>(((first & 0x7F) << 8) | in.u8(at++));
    // The same trick on 15 bits. The bytes 0x80 0x40 give 0x0040, doubled to 128 and halved to 64,
    // while 0xFF 0xFF gives -1. The doubled number is even, so the division is exact.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(both << 1)) / 2;
}

// ---- images ----

// Pixel data in one of the plain formats, rows top first.
std::shared_ptr<const QImage> plainPixels(ByteReader& in, std::uint64_t at, int width, int height, std::int32_t stride,
                                          std::uint32_t format) {
    std::vector<QRgb> palette;
    if (format & 0x00010000) {  // indexed: a palette leads the pixels
        // The palette has a word ahead of its entry count and the colours start at offset 8. With
        // 16 entries the pixels begin 8 + 64 = 72 bytes further on. The count is checked before
        // the loop, so a false one cannot grow the vector.
        const std::uint64_t entries = in.u32(at + 4);
        if (entries > 256 || !in.fits(at + 8, entries, 4)) return nullptr;
        for (std::uint64_t i = 0; i < entries; ++i) palette.push_back(in.u32(at + 8 + 4 * i));
        at += 8 + 4 * entries;
    }
    // The second byte of the format holds the bits of a pixel: 0x00030402 gives 4, and 0x00021808
    // gives 0x18, which is 24. The format is matched in full only inside the pixel loop.
    const int bits = static_cast<int>((format >> 8) & 0xFF);
    if (bits == 0 || stride == 0) return nullptr;
    // Widened to 64 bits before abs, because the smallest 32-bit integer has no positive
    // counterpart in 32 bits.
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(stride)));
    // A row must hold its pixels in full: 10 pixels of 1 bit need 10 bits, so a row of 1 byte is
    // refused and one of 2 passes. Both this and the test that the rows fit come before the image
    // is allocated.
    if (rowBytes * 8 < static_cast<std::uint64_t>(width) * bits || !in.fits(at, static_cast<std::uint64_t>(height), rowBytes))
        return nullptr;
    auto image = std::make_shared<QImage>(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const std::uint64_t row = at + static_cast<std::uint64_t>(y) * rowBytes;
        QRgb* out = reinterpret_cast<QRgb*>(image->scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint64_t p = row + static_cast<std::uint64_t>(x) * bits / 8;
            QRgb c = 0;
            switch (format) {
            case 0x00030101:
            case 0x00030402:
            case 0x00030803: {
                // The leftmost pixel sits in the highest bits of its byte. At 4 bits, pixel 3
                // starts at bit 12, so p is byte 1 and the shift is 8 - 4 - 4 = 0, the low half.
                // At 1 bit, pixel 10 is in byte 1 with a shift of 5.
                const int shift = 8 - bits - (x * bits) % 8;
                const std::size_t index = (in.u8(p) >> shift) & ((1 << bits) - 1);
                // An index beyond a short palette becomes opaque black instead of reading past the
                // vector.
                c = index < palette.size() ? palette[index] : 0xFF000000u;
                break;
            }
            case 0x00021005: {
                const int v = in.u16(p);
                // Five bits are stretched to eight so that full intensity stays full: 31 becomes
                // 255, and 16 becomes 4080 / 31 = 131.
                c = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
                break;
            }
            case 0x00021006: {
                const int v = in.u16(p);
                c = qRgb(((v >> 11) & 31) * 255 / 31, ((v >> 5) & 63) * 255 / 63, (v & 31) * 255 / 31);
                break;
            }
            case 0x00061007: {
                const int v = in.u16(p);
                // The top bit is the whole alpha channel here, so a pixel is either opaque or
                // fully transparent.
                c = qRgba(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31, v & 0x8000 ? 255 : 0);
                break;
            }
            case 0x00021808: c = qRgb(in.u8(p + 2), in.u8(p + 1), in.u8(p)); break;
            // The top byte carries no alpha in this format and is overwritten, or pixels storing 0
            // there would vanish.
            case 0x00022009: c = in.u32(p) | 0xFF000000u; break;
            case 0x0026200A: c = in.u32(p); break;
            // The image is Format_ARGB32, whose colours are not multiplied by alpha, so
            // premultiplied input has to be converted back.
            case 0x000E200B: c = qUnpremultiply(in.u32(p)); break;
            default: return nullptr;
            }
            out[x] = c;
        }
    }
    // The reads in the loop are not tested one by one. If one of them failed, the whole image is
    // dropped rather than handed on with made-up pixels.
    if (in.failed()) return nullptr;
    return image;
}

// A compressed picture (a PNG, JPEG, GIF or BMP file) through Qt's readers, its size
// checked before its pixels are made: as for the GDI bitmaps, past 4 megapixels
// it must bring a byte for every 64 pixels.
std::shared_ptr<const QImage> compressedPixels(std::span<const std::uint8_t> bytes) {
    // fromRawData does not copy, so bytes must stay alive while the reader works. The decoded
    // image has its own pixels and does not depend on them afterwards.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    const std::int64_t pixels = static_cast<std::int64_t>(size.width()) * size.height();
    // A reader that cannot tell the size beforehand returns an invalid one, and the picture is
    // refused. A 2560 by 2048 picture has 5,242,880 pixels, above the free limit, and so needs at
    // least 81,920 bytes.
    if (!size.isValid() || pixels > kMaxImagePixels ||
        (pixels > kFreeImagePixels && static_cast<std::int64_t>(bytes.size()) * 64 < pixels))
        return nullptr;
    QImage image;
    if (!reader.read(&image) || image.isNull()) return nullptr;
    // Converted so that compressed and plain images reach the player in the same pixel format.
    return std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32));
}

// Here at is the image's own version word, which for a texture lies inside the brush. Null means
// that no image could be made. Neither readBrush nor readPlusObject takes that as a failure, so
// the object is kept without pixels.
std::shared_ptr<const QImage> readImage(ByteReader& in, std::uint64_t at) {
    if (in.u32(at + 4) != 1) return nullptr;  // metafile images are not drawn
    const std::int32_t width = in.i32(at + 8);
    const std::int32_t height = in.i32(at + 12);
    const std::int32_t stride = in.i32(at + 16);
    const std::uint32_t format = in.u32(at + 20);
    const std::uint32_t kind = in.u32(at + 24);
    if (in.failed()) return nullptr;
    // A compressed picture states its own size, so the width, height and format read above are
    // ignored. The min keeps the subtraction from wrapping: with 20 bytes in all and data due at
    // 28, the length is 0 and not a huge number.
    if (kind == 1) return compressedPixels(in.span(at + 28, in.size() - std::min<std::uint64_t>(in.size(), at + 28)));
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > kMaxImagePixels) return nullptr;
    return plainPixels(in, at + 28, width, height, stride, format);
}

// ---- objects ----

bool readBrush(ByteReader& in, std::uint64_t at, PlusBrush& out) {
    // The brush kind follows the version word and decides how the data from d on is laid out.
    // readPen calls this too, with the offset where its optional fields end.
    const std::uint32_t type = in.u32(at + 4);
    const std::uint64_t d = at + 8;
    switch (type) {
    case 0:
        out.kind = PlusBrush::Kind::Solid;
        out.color = plusColor(in.u32(d));
        break;
    case 1:
        out.kind = PlusBrush::Kind::Hatch;
        out.hatch = in.u32(d);
        out.color = plusColor(in.u32(d + 4));
        out.other = plusColor(in.u32(d + 8));
        break;
    case 2: {
        out.kind = PlusBrush::Kind::Texture;
        const std::uint32_t flags = in.u32(d);
        // The image follows two words, and 24 further bytes of transform when flag 0x2 is set, so
        // it starts at d + 8 or d + 32. A texture that cannot be read leaves a null pointer and
        // the brush still succeeds; the player then paints nothing with it.
        out.texture = readImage(in, d + 8 + ((flags & 0x2) ? 24 : 0));
        break;
    }
    case 3:
        out.kind = PlusBrush::Kind::PathGradient;
        // Of the gradient one colour is kept, and the player fills the shape evenly with it.
        out.color = plusColor(in.u32(d + 8));
        break;
    case 4:
        out.kind = PlusBrush::Kind::LinearGradient;
        out.rect = plusRectF(in, d + 8);
        out.color = plusColor(in.u32(d + 24));
        out.other = plusColor(in.u32(d + 28));
        // The rectangle becomes the ends of a gradient in the player, so infinities and enormous
        // values are stopped here.
        if (!finitePlusRect(out.rect)) return false;
        break;
    default: return false;
    }
    return !in.failed();
}

bool readPen(ByteReader& in, std::uint64_t at, PlusPen& out) {
    // The flags say which optional fields are present, and these follow one another in the order
    // of the tests below. An unused field must still move p, because the brush starts where the
    // last one ends. With flags 0x22 and at 0, the start cap is at 20, the line style at 24 and
    // the brush at 28.
    const std::uint32_t flags = in.u32(at + 8);
    out.unit = plusUnitOf(in.u32(at + 12));
    out.width = in.f32(at + 16);
    std::uint64_t p = at + 20;
    if (flags & 0x01) p += 24;  // a transform of the pen's own
    if (flags & 0x02) {
        out.startCap = in.i32(p);
        p += 4;
    }
    if (flags & 0x04) p += 4;  // the end cap: drawn like the start cap
    if (flags & 0x08) {
        out.join = in.i32(p);
        p += 4;
    }
    if (flags & 0x10) {
        out.miterLimit = in.f32(p);
        p += 4;
    }
    if (flags & 0x20) {
        out.lineStyle = in.i32(p);
        p += 4;
    }
    if (flags & 0x40) p += 4;
    if (flags & 0x80) p += 4;
    if (flags & 0x100) {
        const std::uint64_t count = in.u32(p);
        // A pen may bring at most 64 dash lengths. Two of them move p by 4 + 8 = 12 bytes.
        if (count > 64 || !in.fits(p + 4, count, 4)) return false;
        for (std::uint64_t i = 0; i < count; ++i) out.dashes.push_back(in.f32(p + 4 + 4 * i));
        p += 4 + 4 * count;
    }
    if (flags & 0x200) p += 4;
    // This block and the next two are stepped over by their stated length. Testing the length
    // first keeps p inside the data before the brush is read from it.
    if (flags & 0x400) {
        const std::uint64_t count = in.u32(p);
        if (!in.fits(p + 4, count, 4)) return false;
        p += 4 + 4 * count;
    }
    if (flags & 0x800) {
        const std::uint64_t bytes = in.u32(p);
        if (!in.fits(p + 4, bytes, 1)) return false;
        p += 4 + bytes;
    }
    if (flags & 0x1000) {
        const std::uint64_t bytes = in.u32(p);
        if (!in.fits(p + 4, bytes, 1)) return false;
        p += 4 + bytes;
    }
    if (!plusFinite(out.width) || !plusFinite(out.miterLimit)) return false;
    // A dash or gap of zero or less refuses the whole pen, not just its pattern.
    for (double dash : out.dashes)
        if (!plusFinite(dash) || dash <= 0) return false;
    return readBrush(in, p, out.brush);
}

bool readPath(ByteReader& in, std::uint64_t at, QPainterPath& out) {
    // The one count covers the points and their types. The low 16 bits of the flags choose the
    // form of the points, and readPlusPoints moves p to the first type byte behind them.
    const std::uint64_t count = in.u32(at + 4);
    const std::uint32_t flags = in.u32(at + 8);
    std::uint64_t p = at + 12;
    std::vector<QPointF> points;
    if (!readPlusPoints(in, p, count, static_cast<std::uint16_t>(flags), points)) return false;
    std::vector<std::uint8_t> types;
    if (flags & 0x1000) {  // run-length types: a run count (6 bits) and the type
        while (types.size() < count) {
            const std::uint8_t run = in.u8(p) & 0x3F;
            const std::uint8_t type = in.u8(p + 1);
            if (in.failed() || run == 0) return false;
            // The last run is cut to what is still needed. With 5 points, a run of 3 followed by a
            // run of 4 adds 3 and then 2 types. That keeps types as long as points, which the
            // drawing loop relies on.
            types.insert(types.end(), std::min<std::uint64_t>(run, count - types.size()), type);
            p += 2;
        }
    } else {
        const std::span<const std::uint8_t> bytes = in.span(p, count);
        types.assign(bytes.begin(), bytes.end());
    }
    // Tested before types is indexed, since a failed read may have left it shorter than points.
    if (in.failed()) return false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The low three bits are the kind of point. The first point starts a figure whatever its
        // type says, so that no line is drawn from the origin.
        const int type = types[i] & 0x07;
        if (type == 0 || i == 0)
            out.moveTo(points[i]);
        else if (type == 3 && i + 2 < points.size()) {
            out.cubicTo(points[i], points[i + 1], points[i + 2]);
            // A curve uses three points, and with the loop's own step i lands behind them. For
            // types 0, 3, 3, 3 the curve is made at i = 1 and i becomes 3, so the test below sees
            // the close bit of the end point. A curve type without two more points behind it
            // becomes a line.
            i += 2;
        } else
            out.lineTo(points[i]);
        if (types[i] & 0x80) out.closeSubpath();
    }
    return true;
}

// A region: a tree of nodes written root first, each combining node followed by its two
// children. Read with a stack of the combinations waiting for their children.
bool readRegion(ByteReader& in, std::uint64_t at, QPainterPath& out, std::int64_t& work) {
    // For the node order intersect, unite, A, B, C both combinations are stacked first. A becomes
    // the left side of the union, B completes it, the result becomes the left side of the
    // intersection, and C completes that: (A or B) and C.
    const std::uint64_t nodes = in.u32(at + 4);
    if (nodes > kMaxRegionNodes) return false;
    struct Pending {
        std::uint32_t op;
        // Optional, because an empty path is a valid left child and must differ from one not yet
        // read.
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
            const QRectF r = plusRectF(in, p);
            if (!finitePlusRect(r)) return false;
            leaf.addRect(r);
            p += 16;
        } else if (type == 0x10000001) {
            const std::uint64_t bytes = in.u32(p);
            if (!in.fits(p + 4, bytes, 1)) return false;
            // The nested path gets a reader over just its own bytes, so it cannot run into the
            // next node. Afterwards p moves by the stated length, however much of it the path
            // used.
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
            // No combination is waiting, so this leaf or folded result is the root and the region
            // is complete. Bytes behind it are not read.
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
            // Charged before the combination is carried out, so a region that is too costly is
            // refused without doing the work. The caller's sum keeps what was added so far.
            work += combineWork(a, leaf);
            if (work > kMaxRegionWork) return false;
            switch (top.op) {
            case 1: leaf = a.intersected(leaf); break;
            case 2: leaf = a.united(leaf); break;
            case 3: leaf = a.united(leaf).subtracted(a.intersected(leaf)); break;
            case 4: leaf = a.subtracted(leaf); break;
            // The fifth operation is the fourth with its sides exchanged: the right child without
            // the left one.
            default: leaf = leaf.subtracted(a); break;
            }
            // Popped only now, since a refers to the path inside this entry. The result in leaf
            // then goes round again as a child of the next waiting combination.
            stack.pop_back();
        }
    }
    return false;
}

bool readFont(ByteReader& in, std::uint64_t at, PlusFont& out) {
    out.emSize = in.f32(at + 4);
    out.unit = plusUnitOf(in.u32(at + 8));
    out.style = in.u32(at + 12);
    const std::uint64_t length = in.u32(at + 20);
    // The length counts 16-bit units, so 64 of them take 128 bytes. It is tested before the name
    // is read.
    if (length > 64 || !in.fits(at + 24, length, 2) || !plusFinite(out.emSize)) return false;
    for (std::uint64_t i = 0; i < length; ++i) out.family.push_back(static_cast<char16_t>(in.u16(at + 24 + 2 * i)));
    return !in.failed();
}

}  // namespace

// Each object is built in a local and moved to out once it is complete, so a failed read leaves
// out as it was. The offset is 0 because in covers exactly one object.
bool readPlusObject(std::uint32_t type, ByteReader& in, PlusObject& out, std::int64_t& work) {
    switch (type) {
    case 1: {
        PlusBrush b;
        if (!readBrush(in, 0, b)) return false;
        out = std::move(b);
        return true;
    }
    case 2: {
        PlusPen p;
        if (!readPen(in, 0, p)) return false;
        out = std::move(p);
        return true;
    }
    case 3: {
        QPainterPath p;
        if (!readPath(in, 0, p)) return false;
        out = std::move(p);
        return true;
    }
    case 4: {
        QPainterPath p;
        if (!readRegion(in, 0, p, work)) return false;
        out = std::move(p);
        return true;
    }
    // Succeeds even without pixels. The slot then holds an empty image, and drawing from it does
    // nothing.
    case 5: out = PlusImage{readImage(in, 0)}; return true;
    case 6: {
        PlusFont f;
        if (!readFont(in, 0, f)) return false;
        out = std::move(f);
        return true;
    }
    case 7: {
        PlusStringFormat f{in.u32(4), in.u32(12), in.u32(16)};
        if (in.failed()) return false;
        out = f;
        return true;
    }
    // Still a success: storing the empty object replaces what the slot held, so later records do
    // not draw with the old object.
    default: out = std::monostate{}; return true;  // image attributes, line caps: nothing to draw
    }
}

// fromRgba keeps the alpha byte, which the plain QColor constructor from a QRgb would drop.
QColor plusColor(std::uint32_t v) { return QColor::fromRgba(v); }
bool plusFinite(double v) { return std::isfinite(v) && std::fabs(v) < 1e12; }

PlusUnit plusUnitOf(std::uint32_t v) { return v <= 6 ? static_cast<PlusUnit>(v) : PlusUnit::Pixel; }

// The relative form wins when both flags are set, as it is tested first. On failure out may
// already hold some points, so callers must discard it.
bool readPlusPoints(ByteReader& in, std::uint64_t& at, std::uint64_t count, std::uint16_t flags, std::vector<QPointF>& out) {
    if (flags & kPlusRelative) {
        if (!in.fits(at, count, 2)) return false;  // at least one byte a coordinate
        double x = 0;
        double y = 0;
        for (std::uint64_t i = 0; i < count && !in.failed(); ++i) {
            // Steps add up from the origin: (10, 5) and then (-1, 2) give the points (10, 5) and
            // (9, 7). x and y are read in separate statements because each read moves at.
            x += relativeStep(in, at);
            y += relativeStep(in, at);
            out.emplace_back(x, y);
        }
        return !in.failed();
    }
    const bool small = flags & kPlusCompressed;
    // Comes before reserve, so a false count cannot claim memory that the data does not back.
    if (!in.fits(at, count, small ? 4 : 8)) return false;
    out.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i, at += small ? 4 : 8) {
        if (small)
            out.emplace_back(in.i16(at), in.i16(at + 2));
        else {
            const double x = in.f32(at);
            const double y = in.f32(at + 4);
            if (!plusFinite(x) || !plusFinite(y)) return false;
            out.emplace_back(x, y);
        }
    }
    return true;
}

bool readPlusRects(ByteReader& in, std::uint64_t at, std::uint64_t count, bool small, std::vector<QRectF>& out) {
    if (!in.fits(at, count, small ? 8 : 16)) return false;
    for (std::uint64_t i = 0; i < count; ++i, at += small ? 8 : 16) {
        const QRectF r = small ? QRectF(in.i16(at), in.i16(at + 2), in.i16(at + 4), in.i16(at + 6))
                               : QRectF(in.f32(at), in.f32(at + 4), in.f32(at + 8), in.f32(at + 12));
        if (!plusFinite(r.x()) || !plusFinite(r.y()) || !plusFinite(r.width()) || !plusFinite(r.height())) return false;
        out.push_back(r);
    }
    return true;
}

// Values are returned unchecked, and the callers in this file follow up with finitePlusRect. Every
// float has its own offset, so the order in which the arguments are evaluated does not matter.
QRectF plusRectF(ByteReader& in, std::uint64_t at) { return QRectF(in.f32(at), in.f32(at + 4), in.f32(at + 8), in.f32(at + 12)); }
bool finitePlusRect(const QRectF& r) {
    return plusFinite(r.x()) && plusFinite(r.y()) && plusFinite(r.width()) && plusFinite(r.height());
}

std::int64_t combineWork(const QPainterPath& a, const QPainterPath& b) {
    // The added ones keep an empty path from costing nothing, and the 64-bit cast comes before the
    // products. Two paths of 4,000 elements cost 2 * 4001 * 4001 = 32,016,002, twice what one
    // region may use.
    return 2 * static_cast<std::int64_t>(a.elementCount() + 1) * (b.elementCount() + 1);
}

}  // namespace formats::metafile
