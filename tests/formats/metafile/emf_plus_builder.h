/*
 * Turns drawing calls into EMF+ records and appends them to a GDI metafile that is still being
 * built. A call packs its arguments little-endian, floats by their bit pattern, and hands the
 * bytes to one method that pads, frames and wraps them. Brushes, pens, paths, fonts and the like
 * are stored under a number first, and later drawing calls name them by that number. Order and
 * counts are the caller's part: the header comes first, an object before its use, and parallel
 * lists have matching lengths. GDI records added to the same metafile between calls keep their
 * place in the sequence.
 */
#pragma once

// Writes EMF+ records for the tests, each inside a comment record
// of an EmfBuilder's metafile. Colours are 0xAARRGGBB; rectangles and points are floats
// unless said otherwise.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/formats/metafile/metafile_builder.h"

namespace metafile_test {

// Width and height, not right and bottom: {10, 10, 30, 20} ends at x 40 and y 30, where the GDI
// calls of the tests take corner coordinates.
struct PlusRect {
    float x, y, w, h;
};

class PlusBuilder {
public:
    // The builder's default device (1000 pixels over 100 mm) has 254 pixels an inch: a
    // header of that resolution and the pixel page unit make a world unit one device pixel.
    explicit PlusBuilder(EmfBuilder& emf) : emf_(emf) {}

    // One record: type, flags, data (padded to a multiple of 4), in a comment of its own.
    PlusBuilder& record(std::uint16_t type, std::uint16_t flags, std::vector<std::uint8_t> data) {
        while (data.size() % 4) data.push_back(0);
        // Three sizes nest here. One filled rectangle has 24 bytes of data (colour, count, four
        // floats), so the data size is 24, the record size 36 with its 12-byte header, and the
        // comment size 40 with the signature before it. All three count the padding added above,
        // so the padding has to come first.
        std::vector<std::uint8_t> body;
        appendLe32(body, static_cast<std::uint32_t>(4 + 12 + data.size()));
        // The bytes 45 4D 46 2B, "EMF+" in file order, tell a reader that this comment holds EMF+
        // records and not private data.
        appendLe32(body, 0x2B464D45u);
        appendLe16(body, type);
        appendLe16(body, flags);
        appendLe32(body, static_cast<std::uint32_t>(12 + data.size()));
        appendLe32(body, static_cast<std::uint32_t>(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        // Type 70 is the GDI comment record, which a player that knows no EMF+ passes over.
        emf_.rawRecord(70, body);
        return *this;
    }
    // The header, and the page in pixels as the common writer sets it.
    PlusBuilder& header(bool dual = false, std::uint32_t dpi = 254) {
        // Bit 0 of the flags marks a dual file, one that claims to hold the whole drawing in GDI
        // records as well. It is only a claim: the caller adds those GDI records, or leaves them
        // out to test the claim.
        record(0x4001, dual ? 1 : 0, words({0xDBC01002u, 0, dpi, dpi}));
        return pageUnit(2);
    }
    // The unit travels in the flags and only the scale in the data. Unit 2 is the pixel and 6 the
    // millimetre, which at 254 pixels an inch makes one unit ten device pixels.
    PlusBuilder& pageUnit(std::uint16_t unit, float scale = 1) { return record(0x4030, unit, words({floatBits(scale)})); }

    // ---- objects ----
    static std::vector<std::uint8_t> solidBrushObject(std::uint32_t argb) { return words({0xDBC01002u, 0, argb}); }
    // The number fills the low byte of the flags and the type the bits above it: a brush (type 1)
    // stored as 3 gives 0x0103. Bit 15 marks an object continued in another record, so a type must
    // stay below 0x80.
    PlusBuilder& object(std::uint8_t id, std::uint8_t type, const std::vector<std::uint8_t>& data) {
        return record(0x4008, static_cast<std::uint16_t>(id | (type << 8)), data);
    }
    PlusBuilder& solidBrush(std::uint8_t id, std::uint32_t argb) { return object(id, 1, solidBrushObject(argb)); }
    // The second word is the kind of brush, 0 for solid and 1 for hatch; the words after it depend
    // on that kind.
    PlusBuilder& hatchBrush(std::uint8_t id, std::uint32_t style, std::uint32_t fore, std::uint32_t back) {
        return object(id, 1, words({0xDBC01002u, 1, style, fore, back}));
    }
    // A pen carries a complete brush object at its end, version word included, so it needs no
    // brush stored beforehand. The zero before the unit says that no optional pen fields follow,
    // which is why the brush can come straight after the width. Unit 0 measures the width in world
    // units.
    PlusBuilder& pen(std::uint8_t id, float width, std::uint32_t argb, std::uint32_t unit = 0) {
        std::vector<std::uint8_t> data = words({0xDBC01002u, 0, 0, unit, floatBits(width)});
        const std::vector<std::uint8_t> brush = solidBrushObject(argb);
        data.insert(data.end(), brush.begin(), brush.end());
        return object(id, 2, data);
    }
    // A path of float points; types as the format has them (0 start, 1 line, 3 Bézier,
    // 0x80 closes the figure).
    static std::vector<std::uint8_t> pathObject(const std::vector<std::pair<float, float>>& points,
                                                const std::vector<std::uint8_t>& types) {
        // The zero flags word announces plain float points and one type byte for each point. There
        // is a single count for both lists, so points and types must be equally long. The type
        // bytes may end off a 4-byte boundary; record() pads them.
        std::vector<std::uint8_t> data = words({0xDBC01002u, static_cast<std::uint32_t>(points.size()), 0});
        for (auto [x, y] : points) {
            appendLe32(data, floatBits(x));
            appendLe32(data, floatBits(y));
        }
        data.insert(data.end(), types.begin(), types.end());
        return data;
    }
    PlusBuilder& path(std::uint8_t id, const std::vector<std::pair<float, float>>& points,
                      const std::vector<std::uint8_t>& types) {
        return object(id, 3, pathObject(points, types));
    }
    // A region is a tree of nodes. This one has no child nodes, hence the zero, and its root is a
    // rectangle leaf, marked 0x10000000 and followed by the four floats.
    PlusBuilder& rectRegion(std::uint8_t id, PlusRect r) {
        return object(id, 4,
                      words({0xDBC01002u, 0, 0x10000000u, floatBits(r.x), floatBits(r.y), floatBits(r.w), floatBits(r.h)}));
    }
    // The length counts UTF-16 units, not bytes, and no terminator is written. The default unit 2
    // gives the em size in pixels.
    PlusBuilder& font(std::uint8_t id, float emSize, const std::u16string& family, std::uint32_t unit = 2,
                      std::uint32_t style = 0) {
        std::vector<std::uint8_t> data =
            words({0xDBC01002u, floatBits(emSize), unit, style, 0, static_cast<std::uint32_t>(family.size())});
        for (char16_t c : family) appendLe16(data, c);
        return object(id, 6, data);
    }
    // All fields are fixed-size words, and the two counts at the end (tab stops and character
    // ranges) are zero, so no lists follow. The 1.0 is the tracking, a factor on the spacing of
    // characters, so it leaves the spacing as it is.
    PlusBuilder& stringFormat(std::uint8_t id, std::uint32_t flags, std::uint32_t alignment, std::uint32_t lineAlignment) {
        std::vector<std::uint32_t> w = {0xDBC01002u,  flags, 0x0409, alignment, lineAlignment, 0, 0x0409, 0, 0, 0, 0,
                                        floatBits(1), 0,     0,      0};
        return object(id, 7, words(w));
    }
    // A 32-bit image of argb pixels, top row first.
    PlusBuilder& image(std::uint8_t id, int width, const std::vector<std::uint32_t>& pixels) {
        // The height follows from the pixel count, so width must not be zero and the list should
        // hold whole rows: 4 pixels at width 2 make 2 rows of 8 bytes each.
        const int height = static_cast<int>(pixels.size()) / width;
        std::vector<std::uint8_t> data =
            words({0xDBC01002u, 1, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                   static_cast<std::uint32_t>(4 * width), 0x0026200Au, 0});
        for (std::uint32_t p : pixels) appendLe32(data, p);
        return object(id, 5, data);
    }

    // ---- drawing ----
    PlusBuilder& fillRects(std::uint32_t brush, bool isColor, const std::vector<PlusRect>& rects) {
        // The first word means two things: a colour when flag 0x8000 is set, otherwise the number
        // of a stored brush. Passing a brush number with isColor true would paint with a nearly
        // black, fully transparent colour.
        std::vector<std::uint8_t> data = words({brush, static_cast<std::uint32_t>(rects.size())});
        for (const PlusRect& r : rects) putRect(data, r);
        return record(0x400A, isColor ? 0x8000 : 0, data);
    }
    PlusBuilder& drawRects(std::uint8_t pen, const std::vector<PlusRect>& rects) {
        std::vector<std::uint8_t> data = words({static_cast<std::uint32_t>(rects.size())});
        for (const PlusRect& r : rects) putRect(data, r);
        return record(0x400B, pen, data);
    }
    PlusBuilder& fillEllipse(std::uint32_t argb, PlusRect r) {
        std::vector<std::uint8_t> data = words({argb});
        putRect(data, r);
        return record(0x400E, 0x8000, data);
    }
    PlusBuilder& drawEllipse(std::uint8_t pen, PlusRect r) {
        std::vector<std::uint8_t> data;
        putRect(data, r);
        return record(0x400F, pen, data);
    }
    // Angles are in degrees, clockwise from the right-hand side of the ellipse: start 0 and sweep
    // 90 cover the lower right quarter, since y grows downwards.
    PlusBuilder& fillPie(std::uint32_t argb, float start, float sweep, PlusRect r) {
        std::vector<std::uint8_t> data = words({argb, floatBits(start), floatBits(sweep)});
        putRect(data, r);
        return record(0x4010, 0x8000, data);
    }
    PlusBuilder& drawPie(std::uint8_t pen, float start, float sweep, PlusRect r) {
        std::vector<std::uint8_t> data = words({floatBits(start), floatBits(sweep)});
        putRect(data, r);
        return record(0x4011, pen, data);
    }
    PlusBuilder& drawArc(std::uint8_t pen, float start, float sweep, PlusRect r) {
        std::vector<std::uint8_t> data = words({floatBits(start), floatBits(sweep)});
        putRect(data, r);
        return record(0x4012, pen, data);
    }
    // Points as 32-bit floats, as 16-bit integers (compressed) or as relative steps.
    enum class Points { Float, Compressed, Relative };
    // The count is of points in each form, though a point takes 8 bytes as floats, 4 compressed
    // and 2 to 4 as relative steps. The form has to reach both the flags and putPoints(), or a
    // reader would split the bytes wrongly.
    PlusBuilder& fillPolygon(std::uint32_t argb, const std::vector<std::pair<int, int>>& points, Points form = Points::Float) {
        std::vector<std::uint8_t> data = words({argb, static_cast<std::uint32_t>(points.size())});
        putPoints(data, points, form);
        return record(0x400C, static_cast<std::uint16_t>(0x8000 | formFlags(form)), data);
    }
    // Flag 0x2000 joins the last point to the first, so the first point need not be repeated.
    PlusBuilder& drawLines(std::uint8_t pen, const std::vector<std::pair<int, int>>& points, bool closed = false) {
        std::vector<std::uint8_t> data = words({static_cast<std::uint32_t>(points.size())});
        putPoints(data, points, Points::Float);
        return record(0x400D, static_cast<std::uint16_t>(pen | (closed ? 0x2000 : 0)), data);
    }
    // The curves share their end points, so a list holds one point and then three for each curve:
    // 4, 7, 10 and so on.
    PlusBuilder& drawBeziers(std::uint8_t pen, const std::vector<std::pair<int, int>>& points) {
        std::vector<std::uint8_t> data = words({static_cast<std::uint32_t>(points.size())});
        putPoints(data, points, Points::Float);
        return record(0x4019, pen, data);
    }
    PlusBuilder& fillClosedCurve(std::uint32_t argb, float tension, const std::vector<std::pair<int, int>>& points) {
        std::vector<std::uint8_t> data = words({argb, floatBits(tension), static_cast<std::uint32_t>(points.size())});
        putPoints(data, points, Points::Float);
        return record(0x4016, 0x8000, data);
    }
    PlusBuilder& drawClosedCurve(std::uint8_t pen, float tension, const std::vector<std::pair<int, int>>& points) {
        std::vector<std::uint8_t> data = words({floatBits(tension), static_cast<std::uint32_t>(points.size())});
        putPoints(data, points, Points::Float);
        return record(0x4017, pen, data);
    }
    // An open curve can draw part of its points, so the offset of the first segment (0) and the
    // number of segments precede the count. Three points give two segments. The list must not be
    // empty, because size() - 1 would wrap.
    PlusBuilder& drawCurve(std::uint8_t pen, float tension, const std::vector<std::pair<int, int>>& points) {
        std::vector<std::uint8_t> data = words(
            {floatBits(tension), 0, static_cast<std::uint32_t>(points.size() - 1), static_cast<std::uint32_t>(points.size())});
        putPoints(data, points, Points::Float);
        return record(0x4018, pen, data);
    }
    PlusBuilder& fillPath(std::uint8_t path, std::uint32_t argb) {
        return record(0x4014, static_cast<std::uint16_t>(0x8000 | path), words({argb}));
    }
    // Here the path sits in the flags and the pen in the data, the other way round from the shapes
    // above, whose pen is in the flags.
    PlusBuilder& drawPath(std::uint8_t path, std::uint32_t pen) { return record(0x4015, path, words({pen})); }
    PlusBuilder& fillRegion(std::uint8_t region, std::uint32_t argb) {
        return record(0x4013, static_cast<std::uint16_t>(0x8000 | region), words({argb}));
    }
    // The first word names the image attributes; 0xFFFFFFFF cannot be one of the byte-sized object
    // numbers. The 2 gives the source rectangle in pixels, while the destination is in world
    // units.
    PlusBuilder& drawImage(std::uint8_t image, PlusRect source, PlusRect dest) {
        std::vector<std::uint8_t> data = words({0xFFFFFFFFu, 2});
        putRect(data, source);
        putRect(data, dest);
        return record(0x401A, image, data);
    }
    PlusBuilder& drawString(std::uint8_t font, std::uint32_t argb, std::uint32_t format, const std::u16string& text,
                            PlusRect layout) {
        std::vector<std::uint8_t> data = words({argb, format, static_cast<std::uint32_t>(text.size())});
        putRect(data, layout);
        for (char16_t c : text) appendLe16(data, c);
        return record(0x401C, static_cast<std::uint16_t>(0x8000 | font), data);
    }
    // Bit 0 of the options makes the 16-bit values characters; without it they are glyph numbers
    // of the font. The zero says that no matrix follows. Positions start right after the glyphs
    // without padding, so with three glyphs they begin at byte 22. Only the glyphs are counted, so
    // there must be one position for each.
    PlusBuilder& drawDriverString(std::uint8_t font, std::uint32_t argb, std::uint32_t options, const std::u16string& glyphs,
                                  const std::vector<std::pair<float, float>>& positions) {
        std::vector<std::uint8_t> data = words({argb, options, 0, static_cast<std::uint32_t>(glyphs.size())});
        for (char16_t c : glyphs) appendLe16(data, c);
        for (auto [x, y] : positions) {
            appendLe32(data, floatBits(x));
            appendLe32(data, floatBits(y));
        }
        return record(0x4036, static_cast<std::uint16_t>(0x8000 | font), data);
    }
    // By default the new step applies before the transform already set: translate(50, 5) then
    // rotate(90) turns a point first and moves it afterwards. Flag 0x2000 puts the step after the
    // existing transform instead.
    PlusBuilder& translate(float dx, float dy, bool append = false) {
        return record(0x402D, append ? 0x2000 : 0, words({floatBits(dx), floatBits(dy)}));
    }
    PlusBuilder& scale(float sx, float sy) { return record(0x402E, 0, words({floatBits(sx), floatBits(sy)})); }
    PlusBuilder& rotate(float degrees) { return record(0x402F, 0, words({floatBits(degrees)})); }
    // Replaces the transform. A point maps to (m11 x + m21 y + dx, m12 x + m22 y + dy), so 0, 1,
    // -1, 0, 50, 5 takes (5, 5) to (45, 10).
    PlusBuilder& worldTransform(float m11, float m12, float m21, float m22, float dx, float dy) {
        return record(0x402A, 0,
                      words({floatBits(m11), floatBits(m12), floatBits(m21), floatBits(m22), floatBits(dx), floatBits(dy)}));
    }
    PlusBuilder& resetTransform() { return record(0x402B, 0, {}); }
    // The index is a label that pairs a save with its restore; it is no stack depth.
    PlusBuilder& save(std::uint32_t index) { return record(0x4025, 0, words({index})); }
    PlusBuilder& restore(std::uint32_t index) { return record(0x4026, 0, words({index})); }
    // The mode sits in the second byte of the flags: 0 replaces the clip, 1 intersects with it and
    // 4 cuts the shape out of it.
    PlusBuilder& clipRect(PlusRect r, std::uint16_t mode) {
        std::vector<std::uint8_t> data;
        putRect(data, r);
        return record(0x4032, static_cast<std::uint16_t>(mode << 8), data);
    }
    PlusBuilder& clipRegion(std::uint8_t region, std::uint16_t mode) {
        return record(0x4034, static_cast<std::uint16_t>(region | (mode << 8)), {});
    }
    PlusBuilder& resetClip() { return record(0x4031, 0, {}); }
    PlusBuilder& endOfFile() { return record(0x4002, 0, {}); }

    // Public so that tests can build the data of records with wrong counts or split objects, which
    // the calls above cannot make. Floats have to pass through floatBits() first, or their value
    // would be converted instead of their bits kept.
    static std::vector<std::uint8_t> words(const std::vector<std::uint32_t>& values) {
        std::vector<std::uint8_t> out;
        for (std::uint32_t v : values) appendLe32(out, v);
        return out;
    }

private:
    static void putRect(std::vector<std::uint8_t>& out, PlusRect r) {
        for (float v : {r.x, r.y, r.w, r.h}) appendLe32(out, floatBits(v));
    }
    static std::uint16_t formFlags(Points form) {
        return form == Points::Compressed ? 0x4000 : form == Points::Relative ? 0x0800 : 0;
    }
    // The first relative step counts from (0, 0). The points (5, 5), (60, 20), (20, 58) become the
    // steps 5, 5, 55, 15, -40, 38, six bytes in all, which record() pads to eight. Compressed
    // coordinates keep their low 16 bits, so they must lie within -32768 to 32767.
    static void putPoints(std::vector<std::uint8_t>& out, const std::vector<std::pair<int, int>>& points, Points form) {
        int lastX = 0;
        int lastY = 0;
        for (auto [x, y] : points) {
            switch (form) {
            case Points::Float:
                appendLe32(out, floatBits(static_cast<float>(x)));
                appendLe32(out, floatBits(static_cast<float>(y)));
                break;
            case Points::Compressed:
                appendLe16(out, static_cast<std::uint16_t>(x));
                appendLe16(out, static_cast<std::uint16_t>(y));
                break;
            case Points::Relative:
                putStep(out, x - lastX);
                putStep(out, y - lastY);
                break;
            }
            lastX = x;
            lastY = y;
        }
    }
    // A step of 7 bits in one byte, or of 15 bits in two (high byte first, top bit set).
    static void putStep(std::vector<std::uint8_t>& out, int step) {
        // The top bit of the first byte tells the forms apart, so the short form masks it off: -40
        // becomes 0x58. A step of 160 does not fit and becomes 0x80A0, written as 80 then A0. The
        // long form holds -16384 to 16383.
        if (step >= -64 && step <= 63) {
            out.push_back(static_cast<std::uint8_t>(step & 0x7F));
        } else {
            const std::uint16_t v = static_cast<std::uint16_t>(step & 0x7FFF) | 0x8000;
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }

    // Not owned: the metafile builder must outlive this object, while the records stay in it when
    // this object is gone.
    EmfBuilder& emf_;
};

}  // namespace metafile_test
