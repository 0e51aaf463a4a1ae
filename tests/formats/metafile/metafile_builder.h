/*
 * Assembles metafiles in memory as byte vectors, so that tests can feed a reader exact records
 * without files on disk. Calls on a builder chain: each drawing method packs its arguments into
 * words or bytes and passes them to a record method, which appends them to one growing buffer.
 * Nothing is checked or reordered, so records play back in call order and an object has to be
 * created before it is selected. bytes() comes last and wraps the buffer in header and end record,
 * working out sizes and counts there; the bitmap helpers supply the pictures that the bitmap
 * records embed.
 */
#pragma once

// Writes small enhanced and placeable Windows metafiles for the tests, record by record.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace metafile_test {

using platform::appendLe16;
using platform::appendLe32;

// Copies the bit pattern rather than converting the value, since records store floats as raw
// 32-bit words: floatBits(1) is 0x3F800000, where a cast would give 1. memcpy keeps this defined
// where a pointer cast would break the aliasing rules.
inline std::uint32_t floatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// High bit that marks an index as a stock object instead of a slot in the handle table. Combine it
// with the stock number when calling EmfBuilder::select; such objects need no creating record.
constexpr std::uint32_t kStock = 0x80000000u;

// A bottom-up 24-bit device-independent bitmap (header and bits), rows of colours given
// top row first as 0x00BBGGRR values.
struct Dib {
    // Includes the colour table when there is one, because the bitmap records give a single offset
    // and size for both.
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> bits;
};
// A 40-byte information header of an uncompressed bitmap, rows stored bottom first.
inline std::vector<std::uint8_t> infoHeader(int width, int height, int bits, std::uint32_t colorsUsed = 0) {
    // 12 bytes of size and dimensions, 4 of planes and depth and 24 of remaining fields make up
    // the 40. The positive height is what declares the rows bottom first.
    std::vector<std::uint8_t> header;
    for (std::uint32_t word : {40u, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
        appendLe32(header, word);
    appendLe16(header, 1);
    appendLe16(header, static_cast<std::uint32_t>(bits));
    // The first zero means no compression, which also allows the image size after it to stay zero.
    // A colorsUsed of zero stands for the full table of an indexed depth, and for no table at 24
    // bits.
    for (std::uint32_t word : {0u, 0u, 0u, 0u, colorsUsed, 0u}) appendLe32(header, word);
    return header;
}
// The height follows from the number of pixels, so width must not be zero and the list should hold
// whole rows: 5 pixels at width 2 give height 2, and the fifth is ignored.
inline Dib dib24(int width, const std::vector<std::uint32_t>& topFirst) {
    const int height = static_cast<int>(topFirst.size()) / width;
    Dib d;
    d.header = infoHeader(width, height, 24);
    // Rows are padded to a multiple of 4 bytes: at width 2 the 6 bytes of colour become (6 + 3) &
    // ~3 = 8, and the loop over p adds the two zeros.
    const int stride = (width * 3 + 3) & ~3;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = topFirst[static_cast<std::size_t>(y * width + x)];
            // Blue goes first: 0x00BBGGRR holds blue in its third byte, while 24-bit pixels are
            // stored blue, green, red.
            d.bits.push_back(static_cast<std::uint8_t>(c >> 16));
            d.bits.push_back(static_cast<std::uint8_t>(c >> 8));
            d.bits.push_back(static_cast<std::uint8_t>(c));
        }
        for (int p = width * 3; p < stride; ++p) d.bits.push_back(0);
    }
    return d;
}
// The same picture with a colour table of the given depth (1, 4 or 8): index i of the
// pixels is palette[i].
inline Dib dibIndexed(int bits, int width, const std::vector<std::uint32_t>& palette, const std::vector<int>& topFirst) {
    const int height = static_cast<int>(topFirst.size()) / width;
    Dib d;
    // The palette's length is written to the header, so a palette may be shorter than the depth
    // allows, such as 3 colours at 4 bits.
    d.header = infoHeader(width, height, bits, static_cast<std::uint32_t>(palette.size()));
    for (std::uint32_t c : palette) {
        // Table entries take four bytes, blue, green, red and a zero, and directly follow the
        // 40-byte header.
        d.header.push_back(static_cast<std::uint8_t>(c >> 16));
        d.header.push_back(static_cast<std::uint8_t>(c >> 8));
        d.header.push_back(static_cast<std::uint8_t>(c));
        d.header.push_back(0);
    }
    // Rounds the row's bits up to whole 32-bit words: 3 pixels of 4 bits are 12 bits, (12 + 31) /
    // 32 = 1 word, 4 bytes.
    const int stride = ((width * bits + 31) / 32) * 4;
    for (int y = height - 1; y >= 0; --y) {
        // Starting from zeros lets the pixels be or-ed in and leaves the padding already in place.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(stride), 0);
        for (int x = 0; x < width; ++x) {
            const int index = topFirst[static_cast<std::size_t>(y * width + x)];
            const int bit = x * bits;
            // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 shifts by 8
            // - 4 - 0 = 4 and x = 1 by 8 - 4 - 4 = 0; at 8 bits the shift is zero throughout.
            row[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
        }
        d.bits.insert(d.bits.end(), row.begin(), row.end());
    }
    return d;
}

// Enhanced metafile: a header for the frame (hundredths of a millimetre) and reference
// device, the records added, and EOF. The default device, 1000 x 1000 pixels over
// 100 x 100 mm, makes one device pixel a tenth of a millimetre.
class EmfBuilder {
public:
    // The default of 630 is 6.3 mm, which is 63 pixels on the default device.
    explicit EmfBuilder(std::int32_t frameRight = 630, std::int32_t frameBottom = 630) : frame_{0, 0, frameRight, frameBottom} {}

    EmfBuilder& frame(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
        frame_[0] = l;
        frame_[1] = t;
        frame_[2] = r;
        frame_[3] = b;
        return *this;
    }
    // Size in pixels, then in millimetres. Only the header changes, so this may be called before
    // or after adding records.
    EmfBuilder& device(std::int32_t px, std::int32_t py, std::int32_t mmx, std::int32_t mmy) {
        device_[0] = px;
        device_[1] = py;
        device_[2] = mmx;
        device_[3] = mmy;
        return *this;
    }
    // The count goes into the header as given and is not derived from the indices used. Slot 0 is
    // reserved by the format, so the default of 8 covers object indices 1 to 7.
    EmfBuilder& handles(std::uint16_t count) {
        handles_ = count;
        return *this;
    }

    // A record of 32-bit words behind its type and size.
    EmfBuilder& record(std::uint32_t type, std::initializer_list<std::uint32_t> words) {
        return record(type, std::vector<std::uint32_t>(words));
    }
    // The size is in bytes and counts the type and size words too: one parameter gives 8 + 4 = 12.
    // Everything added has to pass through here or rawRecord, which keep count_ in step with the
    // buffer.
    EmfBuilder& record(std::uint32_t type, const std::vector<std::uint32_t>& words) {
        appendLe32(records_, type);
        appendLe32(records_, static_cast<std::uint32_t>(8 + 4 * words.size()));
        for (std::uint32_t w : words) appendLe32(records_, w);
        ++count_;
        return *this;
    }
    // A record of raw bytes (padded to a multiple of 4).
    EmfBuilder& rawRecord(std::uint32_t type, std::vector<std::uint8_t> body) {
        while (body.size() % 4) body.push_back(0);
        // The size is taken after padding, so a 5-byte body becomes 8 and the record states 16.
        // The next record then starts on a 4-byte boundary.
        appendLe32(records_, type);
        appendLe32(records_, static_cast<std::uint32_t>(8 + body.size()));
        records_.insert(records_.end(), body.begin(), body.end());
        ++count_;
        return *this;
    }

    EmfBuilder& mapMode(std::uint32_t mode) { return record(17, {mode}); }
    EmfBuilder& windowOrg(std::int32_t x, std::int32_t y) { return record(10, {u(x), u(y)}); }
    EmfBuilder& windowExt(std::int32_t x, std::int32_t y) { return record(9, {u(x), u(y)}); }
    EmfBuilder& viewportOrg(std::int32_t x, std::int32_t y) { return record(12, {u(x), u(y)}); }
    EmfBuilder& viewportExt(std::int32_t x, std::int32_t y) { return record(11, {u(x), u(y)}); }
    // Unlike in a Windows metafile, the creating record itself names the slot that the object will
    // occupy; select and remove refer to it by the same index.
    EmfBuilder& brush(std::uint32_t index, std::uint32_t color, std::uint32_t style = 0, std::uint32_t hatch = 0) {
        return record(39, {index, style, color, hatch});
    }
    EmfBuilder& pen(std::uint32_t index, std::uint32_t color, std::int32_t width = 0, std::uint32_t style = 0) {
        // The width is stored as a point whose y is not used, hence the zero between width and
        // colour.
        return record(38, {index, style, u(width), 0, color});
    }
    EmfBuilder& select(std::uint32_t index) { return record(37, {index}); }
    EmfBuilder& remove(std::uint32_t index) { return record(40, {index}); }
    EmfBuilder& rectangle(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
        return record(43, {u(l), u(t), u(r), u(b)});
    }
    EmfBuilder& ellipse(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
        return record(42, {u(l), u(t), u(r), u(b)});
    }
    EmfBuilder& moveTo(std::int32_t x, std::int32_t y) { return record(27, {u(x), u(y)}); }
    EmfBuilder& lineTo(std::int32_t x, std::int32_t y) { return record(54, {u(x), u(y)}); }
    EmfBuilder& rop2(std::uint32_t mode) { return record(20, {mode}); }
    EmfBuilder& fillMode(std::uint32_t mode) { return record(19, {mode}); }
    EmfBuilder& saveDc() { return record(33, {}); }
    // The level is relative when negative: -1 goes back to the latest saveDc and is stored as
    // 0xFFFFFFFF.
    EmfBuilder& restoreDc(std::int32_t level) { return record(34, {u(level)}); }
    EmfBuilder& intersectClip(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
        return record(30, {u(l), u(t), u(r), u(b)});
    }
    EmfBuilder& excludeClip(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
        return record(29, {u(l), u(t), u(r), u(b)});
    }
    // Row-vector order: x' = m11 * x + m21 * y + dx and y' = m12 * x + m22 * y + dy. Swapping m12
    // and m21 would turn a rotation the other way.
    EmfBuilder& worldTransform(float m11, float m12, float m21, float m22, float dx, float dy) {
        return record(35, {floatBits(m11), floatBits(m12), floatBits(m21), floatBits(m22), floatBits(dx), floatBits(dy)});
    }
    // Polygon (3) or polyline (4) with 32-bit points, or their 16-bit twins (86, 87).
    EmfBuilder& poly(std::uint32_t type, const std::vector<std::pair<int, int>>& points) {
        // The type alone picks the point layout, since the 16-bit variants of these records are
        // numbered from 85 up.
        const bool small = type >= 85;
        // Four zero words fill the bounds, then comes the point count. A triangle takes 5 + 6 = 11
        // words with 32-bit points and 5 + 3 = 8 with 16-bit ones.
        std::vector<std::uint32_t> words = {0, 0, 0, 0, static_cast<std::uint32_t>(points.size())};
        if (small) {
            // x goes in the low half and y in the high half. Without the mask a negative x would
            // set the bits of y: (-1, 2) has to give 0x0002FFFF.
            for (auto [x, y] : points)
                words.push_back((static_cast<std::uint32_t>(x) & 0xFFFF) | (static_cast<std::uint32_t>(y) << 16));
        } else {
            for (auto [x, y] : points) {
                words.push_back(u(x));
                words.push_back(u(y));
            }
        }
        return record(type, words);
    }
    EmfBuilder& polyPolygon(bool small, const std::vector<std::vector<std::pair<int, int>>>& figures) {
        // After the bounds come the number of figures, the total of points and the length of each
        // figure; the points then follow in one run, which the lengths divide up again. Two
        // triangles give 2, 6, 3, 3 and six points.
        std::vector<std::uint32_t> words = {0, 0, 0, 0, static_cast<std::uint32_t>(figures.size())};
        std::uint32_t total = 0;
        for (const auto& f : figures) total += static_cast<std::uint32_t>(f.size());
        words.push_back(total);
        for (const auto& f : figures) words.push_back(static_cast<std::uint32_t>(f.size()));
        for (const auto& f : figures)
            for (auto [x, y] : f) {
                if (small)
                    words.push_back((static_cast<std::uint32_t>(x) & 0xFFFF) | (static_cast<std::uint32_t>(y) << 16));
                else {
                    words.push_back(u(x));
                    words.push_back(u(y));
                }
            }
        return record(small ? 91 : 8, words);
    }
    EmfBuilder& font(std::uint32_t index, std::int32_t height, const std::u16string& face, std::int32_t escapement = 0) {
        // Escapement is in tenths of a degree and is also used as the orientation, so glyphs turn
        // with their baseline. Weight 400 is normal, and the last two zeros hold the style flags,
        // character set and precision bytes.
        std::vector<std::uint32_t> words = {index, u(height), 0, u(escapement), u(escapement), 400, 0, 0};
        // The face name fills a fixed field of 32 UTF-16 units, two to a word, with zeros after
        // its end. Longer names are cut, and only names of up to 31 units keep a terminating zero.
        for (std::size_t i = 0; i < 32; i += 2) {
            const std::uint32_t lo = i < face.size() ? face[i] : 0;
            const std::uint32_t hi = i + 1 < face.size() ? face[i + 1] : 0;
            words.push_back(lo | (hi << 16));
        }
        return record(82, words);
    }
    // ExtTextOutW at (x, y), with the given advances when there are any.
    EmfBuilder& text(std::int32_t x, std::int32_t y, const std::u16string& string, std::uint32_t options = 0,
                     const std::vector<std::int32_t>& dx = {}) {
        // Offsets count from the start of the record: 8 bytes of type and size plus the 17 words
        // below make 76.
        const std::uint32_t stringAt = 76;
        const std::uint32_t stringWords = static_cast<std::uint32_t>((string.size() + 1) / 2);
        // Advances start after the string rounded up to whole words: 3 characters take 2 words, so
        // dxAt is 76 + 8 = 84. Zero says there are none. When given, dx should hold one advance
        // per character, which is not checked here.
        const std::uint32_t dxAt = dx.empty() ? 0 : stringAt + 4 * stringWords;
        std::vector<std::uint32_t> words = {
            0,        0,       64, 64, 1,  floatBits(1), floatBits(1), u(x), u(y), static_cast<std::uint32_t>(string.size()),
            stringAt, options, 0,  0,  64, 64,           dxAt};
        for (std::size_t i = 0; i < string.size(); i += 2)
            words.push_back(string[i] | (i + 1 < string.size() ? static_cast<std::uint32_t>(string[i + 1]) << 16 : 0));
        for (std::int32_t d : dx) words.push_back(u(d));
        return record(84, words);
    }
    EmfBuilder& textAlign(std::uint32_t align) { return record(22, {align}); }
    EmfBuilder& textColor(std::uint32_t color) { return record(24, {color}); }
    EmfBuilder& bkMode(std::uint32_t mode) { return record(18, {mode}); }

    // StretchDIBits of the whole bitmap onto (x, y, w, h).
    EmfBuilder& stretchDib(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const Dib& d, int dibWidth,
                           int dibHeight) {
        // The fixed part is 8 bytes of type and size, 16 of bounds and 14 words, which makes the
        // 80 of headerAt. A field added or dropped has to change that number too.
        std::vector<std::uint8_t> body;
        for (int i = 0; i < 4; ++i) appendLe32(body, 0);
        const std::uint32_t headerAt = 80;
        const std::uint32_t bitsAt = headerAt + static_cast<std::uint32_t>(d.header.size());
        // The source rectangle comes early, but the destination size stands last, behind the
        // raster operation 0xCC0020, a plain copy. dibWidth and dibHeight are passed in because
        // Dib does not keep its dimensions separately.
        for (std::uint32_t w32 :
             {u(x), u(y), 0u, 0u, u(dibWidth), u(dibHeight), headerAt, static_cast<std::uint32_t>(d.header.size()), bitsAt,
              static_cast<std::uint32_t>(d.bits.size()), 0u, 0xCC0020u, u(w), u(h)})
            appendLe32(body, w32);
        body.insert(body.end(), d.header.begin(), d.header.end());
        body.insert(body.end(), d.bits.begin(), d.bits.end());
        return rawRecord(81, body);
    }

    // A record of StretchBlt's layout (AlphaBlend, TransparentBlt): the whole bitmap onto
    // (x, y, w, h), operation in the raster operation's place, the source untransformed.
    EmfBuilder& stretchBltLike(std::uint32_t type, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                               std::uint32_t operation, const Dib& d, int dibWidth, int dibHeight) {
        // Here the fixed part is 8 + 16 bytes, 7 words, the 6 of the transform and 8 more: 24 + 28
        // + 24 + 32 = 108, the value of headerAt.
        std::vector<std::uint8_t> body;
        for (int i = 0; i < 4; ++i) appendLe32(body, 0);
        const std::uint32_t headerAt = 108;
        const auto headerSize = static_cast<std::uint32_t>(d.header.size());
        const std::uint32_t identity[6] = {floatBits(1), 0u, 0u, floatBits(1), 0u, 0u};
        // Unlike in stretchDib, the destination size directly follows its corner, and the source
        // size closes the fixed part.
        for (std::uint32_t w32 : {u(x), u(y), u(w), u(h), operation, 0u, 0u}) appendLe32(body, w32);
        for (std::uint32_t w32 : identity) appendLe32(body, w32);
        for (std::uint32_t w32 : {0u, 0u, headerAt, headerSize, headerAt + headerSize, static_cast<std::uint32_t>(d.bits.size()),
                                  u(dibWidth), u(dibHeight)})
            appendLe32(body, w32);
        body.insert(body.end(), d.header.begin(), d.header.end());
        body.insert(body.end(), d.bits.begin(), d.bits.end());
        return rawRecord(type, body);
    }

    // Builds a fresh copy on each call and leaves the builder as it was, so more records can be
    // added and bytes() called again. With no records the result is 108 + 20 = 128 bytes.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out;
        appendLe32(out, 1);
        appendLe32(out, 108);
        for (int i = 0; i < 4; ++i) appendLe32(out, 0);  // bounds
        for (int i = 0; i < 4; ++i) appendLe32(out, static_cast<std::uint32_t>(frame_[i]));
        appendLe32(out, 0x464D4520u);
        appendLe32(out, 0x10000);
        appendLe32(out, 0);  // total bytes, set below
        // The header and the end record count as records, but neither passes through record().
        appendLe32(out, count_ + 2);
        appendLe16(out, handles_);
        appendLe16(out, 0);
        appendLe32(out, 0);
        appendLe32(out, 0);
        appendLe32(out, 0);
        for (int i = 0; i < 4; ++i) appendLe32(out, static_cast<std::uint32_t>(device_[i]));
        appendLe32(out, 0);
        appendLe32(out, 0);
        appendLe32(out, 0);
        // The device size once more, in micrometres: 100 mm becomes 100000.
        appendLe32(out, static_cast<std::uint32_t>(device_[2] * 1000));
        appendLe32(out, static_cast<std::uint32_t>(device_[3] * 1000));
        out.insert(out.end(), records_.begin(), records_.end());
        // The end record: type 14, 20 bytes, no palette, and its own size repeated as the last
        // word.
        for (std::uint32_t w : {14u, 20u, 0u, 0u, 20u}) appendLe32(out, w);
        // The total is known only now. Offset 48 is where the zero was left, after 8 bytes of type
        // and size, 32 of rectangles and 8 of signature and version.
        platform::storeLe32(out.data() + 48, static_cast<std::uint32_t>(out.size()));
        return out;
    }

    // Keeps the two's complement bits of negative coordinates, so -1 becomes 0xFFFFFFFF. It also
    // spares the braced word lists a narrowing conversion, which would not compile.
    static std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }

private:
    std::int32_t frame_[4];
    std::int32_t device_[4] = {1000, 1000, 100, 100};
    std::uint16_t handles_ = 8;
    std::uint32_t count_ = 0;
    std::vector<std::uint8_t> records_;
};

// Placeable Windows metafile: the 22-byte header with its checksum, the metafile header,
// the records added (16-bit parameter words, in the order the format stores them), EOF.
class WmfBuilder {
public:
    // The box is in logical units, and unitsPerInch gives its physical size: a width of 1440 at
    // 1440 units per inch is one inch.
    WmfBuilder(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom, std::uint16_t unitsPerInch)
        : box_{left, top, right, bottom}, unitsPerInch_(unitsPerInch) {}

    WmfBuilder& objects(std::uint16_t count) {
        objects_ = count;
        return *this;
    }
    WmfBuilder& record(std::uint16_t function, std::initializer_list<std::int32_t> words) {
        return record(function, std::vector<std::int32_t>(words));
    }
    WmfBuilder& record(std::uint16_t function, const std::vector<std::int32_t>& words) {
        // Sizes here are in 16-bit words, not bytes, and include the 3 words of size and function:
        // lineTo has 2 parameters and states 5.
        appendLe32(records_, static_cast<std::uint32_t>(3 + words.size()));
        appendLe16(records_, function);
        // Only the low 16 bits are kept, so -1 is stored as 0xFFFF and larger values lose their
        // upper part.
        for (std::int32_t w : words) appendLe16(records_, static_cast<std::uint32_t>(w) & 0xFFFF);
        return *this;
    }
    WmfBuilder& brush(std::uint32_t color, std::uint16_t style = 0, std::uint16_t hatch = 0) {
        // Colours take two words, low half first. No slot is given: on playback a new object takes
        // the lowest free slot, counted from 0, so the order of creating and removing decides what
        // select refers to.
        return record(0x02FC, {style, static_cast<std::int32_t>(color & 0xFFFF), static_cast<std::int32_t>(color >> 16), hatch});
    }
    WmfBuilder& pen(std::uint32_t color, std::int16_t width = 0, std::uint16_t style = 0) {
        return record(0x02FA,
                      {style, width, 0, static_cast<std::int32_t>(color & 0xFFFF), static_cast<std::int32_t>(color >> 16)});
    }
    WmfBuilder& select(std::uint16_t slot) { return record(0x012D, {slot}); }
    WmfBuilder& remove(std::uint16_t slot) { return record(0x01F0, {slot}); }
    // Parameters are stored last to first, so the bottom edge leads; moveTo and lineTo put y
    // before x for the same reason.
    WmfBuilder& rectangle(std::int16_t l, std::int16_t t, std::int16_t r, std::int16_t b) { return record(0x041B, {b, r, t, l}); }
    WmfBuilder& polygon(const std::vector<std::pair<int, int>>& points) {
        // Points are an array and not separate parameters, so each keeps x before y, behind the
        // count.
        std::vector<std::int32_t> words = {static_cast<std::int32_t>(points.size())};
        for (auto [x, y] : points) {
            words.push_back(x);
            words.push_back(y);
        }
        return record(0x0324, words);
    }
    WmfBuilder& moveTo(std::int16_t x, std::int16_t y) { return record(0x0214, {y, x}); }
    WmfBuilder& lineTo(std::int16_t x, std::int16_t y) { return record(0x0213, {y, x}); }

    std::vector<std::uint8_t> bytes(bool goodChecksum = true) const {
        std::vector<std::uint8_t> out;
        appendLe32(out, 0x9AC6CDD7u);
        appendLe16(out, 0);
        for (std::int16_t v : box_) appendLe16(out, static_cast<std::uint16_t>(v));
        appendLe16(out, unitsPerInch_);
        appendLe32(out, 0);
        std::uint16_t checksum = 0;
        // The checksum is the exclusive or of the ten 16-bit words before it, so it has to be
        // computed once those 20 bytes are complete.
        for (std::size_t i = 0; i < 20; i += 2) checksum ^= static_cast<std::uint16_t>(platform::loadLe16(out.data() + i));
        // Flipping the lowest bit makes a checksum that is certain to be wrong, for tests of how a
        // reader takes a bad one.
        appendLe16(out, goodChecksum ? checksum : checksum ^ 1);
        // In 16-bit words: 9 of metafile header, the records and 3 of end record, without the
        // 22-byte placeable header. A single lineTo gives 9 + 5 + 3 = 17.
        const std::size_t total = 9 + records_.size() / 2 + 3;
        appendLe16(out, 1);
        appendLe16(out, 9);
        appendLe16(out, 0x300);
        appendLe32(out, static_cast<std::uint32_t>(total));
        appendLe16(out, objects_);
        appendLe32(out, 8);
        appendLe16(out, 0);
        out.insert(out.end(), records_.begin(), records_.end());
        appendLe32(out, 3);
        appendLe16(out, 0);
        return out;
    }

private:
    std::int16_t box_[4];
    std::uint16_t unitsPerInch_;
    std::uint16_t objects_ = 8;
    std::vector<std::uint8_t> records_;
};

}  // namespace metafile_test
