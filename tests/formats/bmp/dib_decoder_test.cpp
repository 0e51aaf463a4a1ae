/*
 * Checks the DIB decoder against small images built in memory: which parts of the header must be
 * present, how bit masks and colour tables are read, how much pixel data a picture needs, and
 * which error text comes out. Most tests fill in header fields, turn them into bytes, then cut or
 * overwrite those bytes to sit on one side of a limit. The result is compared either as a fault in
 * the decoder's return value or, through the helper that converts faults to exceptions, as a
 * message. Tables of cases drive most tests, with a trace naming the failing row.
 */
#include "formats/bmp/dib_decoder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/error.h"
#include "platform/system_error.h"
#include "tests/formats/bmp/dib_builder.h"

namespace {

using formats::bmp::DibBytes;
using formats::bmp::DibFault;
using formats::bmp::DibRules;
using platform::ChannelMasks;
using platform::Raster;
using Bytes = std::vector<std::uint8_t>;

// Expected for bytes that end before a part the header declares. The case tables contrast it with
// the next text, which is for values that are wrong however many bytes follow.
const std::string kStreamReadError = "Stream read error";
const std::string kNotValid = "Bitmap image is not valid";

// The message a DIB fails with, or nothing when it decodes.
std::optional<std::string> failureOf(const DibBytes& dib, const DibRules& rules = {}) {
    // decodeDib reports a fault inside its result; rasterOrThrow is what turns that into an
    // exception with a message. Only platform::Error is caught, so another exception type escapes
    // and fails the test instead of passing for a refusal.
    try {
        formats::bmp::rasterOrThrow(formats::bmp::decodeDib(dib, rules));
    } catch (const platform::Error& error) {
        return error.message();
    }
    return std::nullopt;
}

// A 2 x 2 DIB of 24 bits: a 40-byte header, then 16 bytes of rows.
Bytes plainDib() {
    Bytes dib = dib_test::DibHeaderFields{}.headerBytes();
    // Two pixels of 3 bytes make 6, padded to 8 per row, so two rows take 16 and the whole DIB is
    // 56 bytes. The header size cases 56 and 57 rely on that total.
    dib.resize(dib.size() + 16, 0x40);
    return dib;
}

// Overwrites four bytes in place, so the length stays the same and the header can contradict the
// data that follows. In the 40-byte form the offsets used here are 0 for the header size, 4 for
// the width, 8 for the height and 32 for the colours used. The caller must keep at + 4 within the
// bytes, as nothing checks it.
Bytes withField32(Bytes dib, std::size_t at, std::uint32_t value) {
    platform::storeLe32(dib.data() + at, value);
    return dib;
}

// Takes its argument by value, so the caller's bytes stay whole and can be cut again at another
// place. A size above the current one would append zeros instead of cutting.
Bytes cut(Bytes dib, std::size_t size) {
    dib.resize(size);
    return dib;
}

// The pixel bytes are zeros, which serves tests that look at the header, the masks or the table
// and not at the picture.
Bytes dibOf(const dib_test::DibHeaderFields& fields, std::size_t pixelBytes = 0) {
    Bytes dib = fields.headerBytes();
    dib.resize(dib.size() + pixelBytes, 0);
    return dib;
}

dib_test::DibHeaderFields fieldsOf(std::uint32_t headerSize, std::uint32_t bitCount) {
    dib_test::DibHeaderFields fields;
    fields.headerSize = headerSize;
    fields.bitCount = bitCount;
    // Indexed depths get a full table, 2 entries at 1 bit and 256 at 8, so a case starts out
    // complete. colorsUsed stays 0; a test wanting a shorter table must set both the count and the
    // palette, since headerBytes writes them independently.
    if (bitCount <= 8) fields.palette = dib_test::greyPalette(1 << bitCount);
    return fields;
}

struct SizeCase {
    const char* what;
    Bytes dib;
    // Where the pixel data starts, counted from the start of the DIB; empty when the caller names
    // no place.
    std::optional<std::uint64_t> bitsOffset;
    std::optional<std::string> message;  // nothing: decoded
};

// Every part the header declares must be in the bytes: each limit exactly met, and
// missed by one byte.
TEST(DibDecoder, HeaderPartsAtTheirLimits) {
    dib_test::DibHeaderFields bitfields = fieldsOf(40, 16);
    bitfields.compression = 3;
    bitfields.masks = platform::kMasks565;
    // Built without pixel data, these three end exactly at the last byte of the masks or the
    // table. Removing one byte therefore cuts the part under test and nothing else. They come to
    // 52, 1064 and 780 bytes.
    const Bytes masksAfter = dibOf(bitfields);       // 40 + 12 bytes
    const Bytes fullTable = dibOf(fieldsOf(40, 8));  // 40 + 256 * 4 bytes
    const Bytes coreTable = dibOf(fieldsOf(12, 8));  // 12 + 256 * 3 bytes
    // A missing pixel row is no failure here, because the default rules let pixels go without
    // data: 40 bytes with no rows still decode, as does an offset of 1000 in a 56-byte DIB. An
    // offset of 39 is refused because it falls inside the 40-byte header. The 0xFFFFFFFF values
    // guard the size arithmetic, where a sum wrapped to 32 bits would look small enough to fit.
    const SizeCase cases[] = {
        {"3 bytes", cut(plainDib(), 3), {}, kStreamReadError},
        {"4 bytes: the size alone", cut(plainDib(), 4), {}, kStreamReadError},
        {"header size 11", withField32(plainDib(), 0, 11), {}, kNotValid},
        {"header size 12, the core form", dibOf(fieldsOf(12, 24), 16), {}, std::nullopt},
        {"header size 13", withField32(plainDib(), 0, 13), {}, kNotValid},
        {"header size 39", withField32(plainDib(), 0, 39), {}, kNotValid},
        {"header size 40", plainDib(), {}, std::nullopt},
        {"header size 40 in 40 bytes", cut(plainDib(), 40), {}, std::nullopt},
        {"header size 40 in 39 bytes", cut(plainDib(), 39), {}, kStreamReadError},
        {"core header in 11 bytes", cut(dibOf(fieldsOf(12, 24)), 11), {}, kStreamReadError},
        {"header size 56 to the end", withField32(plainDib(), 0, 56), {}, std::nullopt},
        {"header size 57, one past the end", withField32(plainDib(), 0, 57), {}, kStreamReadError},
        {"header size 0xFFFFFFFF", withField32(plainDib(), 0, 0xFFFFFFFFu), {}, kStreamReadError},
        {"masks after the header", masksAfter, {}, std::nullopt},
        {"masks one byte short", cut(masksAfter, masksAfter.size() - 1), {}, kStreamReadError},
        {"full 8-bit table", fullTable, {}, std::nullopt},
        {"full 8-bit table one byte short", cut(fullTable, fullTable.size() - 1), {}, kStreamReadError},
        {"full core table", coreTable, {}, std::nullopt},
        {"full core table one byte short", cut(coreTable, coreTable.size() - 1), {}, kStreamReadError},
        {"colours used 0xFFFFFFFF", withField32(plainDib(), 32, 0xFFFFFFFFu), {}, kStreamReadError},
        {"pixel data at the header's end", plainDib(), 40, std::nullopt},
        {"pixel data inside the header", plainDib(), 39, kNotValid},
        {"pixel data past the end", plainDib(), 1000, std::nullopt},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf(DibBytes::run(c.dib, c.bitsOffset)), c.message);
    }
}

// One set of masks with the header that carries them. The header size decides where the builder
// puts the masks: inside at offset 40 from 52 bytes up, after the header below that.
struct MaskCase {
    std::uint32_t bitCount;
    std::uint32_t headerSize;
    ChannelMasks masks;
    bool valid;
};

TEST(DibDecoder, BitFieldsAreReadWhereTheHeaderKeepsThem) {
    // A mask must be one unbroken run of bits within the pixel: 0x0015 is binary 10101 and fails,
    // and 0x10000 is bit 16, one beyond a 16-bit pixel. Masks may overlap, as the 32-bit case
    // shows with red and blue sharing bit 0.
    const MaskCase cases[] = {
        {16, 40, platform::kMasks565, true},                       // after the header
        {16, 52, platform::kMasks565, true},                       // at offset 40 inside it
        {16, 124, ChannelMasks{0xFF00u, 0x00F0u, 0}, true},        // an empty mask reads 0
        {16, 40, ChannelMasks{0xFFFFu, 0, 0}, true},               // the whole pixel
        {16, 40, ChannelMasks{0x10000u, 0, 0}, false},             // outside a 16-bit pixel
        {16, 40, ChannelMasks{0xF800u, 0x07E0u, 0x0015u}, false},  // not one run of bits
        {32, 56, ChannelMasks{0xFFFFFFFFu, 0, 1}, true},
        {32, 40, ChannelMasks{0xFF00FF00u, 0, 0}, false},
        {32, 64, platform::kMasks888, false},  // OS/2 2.x: Huffman coding
        {24, 40, platform::kMasks888, false},  // no bit fields at 24 bits
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bitCount << " bits, header " << c.headerSize << std::hex << ", masks "
                                          << c.masks.red << " " << c.masks.green << " " << c.masks.blue);
        dib_test::DibHeaderFields fields = fieldsOf(c.headerSize, c.bitCount);
        fields.compression = 3;
        fields.masks = c.masks;
        // Sixteen bytes hold the two rows at each depth in the table: 8 are needed at 16 bits, 16
        // at 24 and 32 bits.
        const Bytes dib = dibOf(fields, 16);
        const formats::bmp::DibDecoded decoded = formats::bmp::decodeDib(DibBytes::run(dib));
        EXPECT_EQ(decoded.fault, c.valid ? DibFault::None : DibFault::NotValid);
        if (c.valid) {
            EXPECT_EQ(decoded.raster.layout().masks, c.masks);
        }
    }
    // Masks in a long header without bit-field compression are not used.
    dib_test::DibHeaderFields fields = fieldsOf(108, 32);
    // Red is in the low byte here, so a decoder that wrongly took these masks would report a
    // layout other than the expected kMasks888.
    fields.masks = ChannelMasks{0xFFu, 0xFF00u, 0xFF0000u};
    EXPECT_EQ(formats::bmp::decodeDib(DibBytes::run(dibOf(fields, 16))).raster.layout().masks, platform::kMasks888);
}

// The count in the header and the number of entries written are separate fields, so a core header,
// which has no count, can still be given a short table.
struct TableCase {
    const char* what;
    std::uint32_t headerSize;
    std::uint32_t bitCount;
    std::uint32_t colorsUsed;
    int paletteEntries;
    std::optional<std::uint64_t> bitsOffset;
    std::size_t kept;  // entries of the raster's table
};

TEST(DibDecoder, ColourTableBounds) {
    // A core header has no field for the number of colours, so the start of the pixel data bounds
    // its table. An offset of 42 leaves 30 bytes after the 12-byte header, or 10 entries of 3
    // bytes; an offset of 43 leaves 31, still 10 whole entries. With 300 colours used at 8 bits,
    // an index reaches 255 at most, so 256 are kept.
    const TableCase cases[] = {
        {"1 bit, colours used 0: all 2", 40, 1, 0, 2, {}, 2},
        {"4 bits, 3 used", 40, 4, 3, 3, {}, 3},
        {"8 bits, 300 used: read past, 256 kept", 40, 8, 300, 300, {}, 256},
        {"core, 8 bits: always 256", 12, 8, 0, 256, {}, 256},
        {"core, pixel data after 10 entries", 12, 8, 0, 10, 12 + 3 * 10, 10},
        {"core, pixel data after 10 entries and a half", 12, 8, 0, 11, 12 + 3 * 10 + 1, 10},
        {"core, pixel data after the full table", 12, 8, 0, 256, 12 + 3 * 256, 256},
        {"24 bits, 5 used: skipped", 40, 24, 5, 5, {}, 0},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        dib_test::DibHeaderFields fields = fieldsOf(c.headerSize, c.bitCount);
        fields.colorsUsed = c.colorsUsed;
        fields.palette = dib_test::greyPalette(c.paletteEntries);
        const Bytes dib = dibOf(fields, 16);
        const formats::bmp::DibDecoded decoded = formats::bmp::decodeDib(DibBytes::run(dib, c.bitsOffset));
        ASSERT_EQ(decoded.fault, DibFault::None);
        ASSERT_EQ(decoded.raster.layout().colorTable.size(), c.kept);
        // An entry of greyPalette depends only on its index, so a shorter palette equals the start
        // of a longer one, and this also shows that the entries kept are the first ones. Entry 1
        // is (7, 254, 3): three different channels, so a swapped order would show.
        const std::vector<platform::Color> expected = dib_test::greyPalette(static_cast<int>(c.kept));
        EXPECT_EQ(decoded.raster.layout().colorTable, expected);
    }
}

// A 4 x 3 picture of 24 bits: rows of 12 bytes, 12 pixels.
Bytes dibWithRows(std::size_t pixelBytes, std::uint32_t compression = 0) {
    // Compression 1 needs 8-bit pixels, which also brings the 256-entry table; its data bytes are
    // zeros. Uncompressed rows of 4 pixels take 12 bytes and need no padding, so three rows are 36
    // bytes.
    dib_test::DibHeaderFields fields = fieldsOf(40, compression == 1 ? 8 : 24);
    fields.width = 4;
    fields.height = 3;
    fields.compression = compression;
    Bytes dib = dibOf(fields);
    for (std::size_t i = 0; i < pixelBytes; ++i) dib.push_back(static_cast<std::uint8_t>(compression == 1 ? 0 : i + 1));
    return dib;
}

struct EarnCase {
    const char* what;
    // Passed to the decoder beside the bytes, so the same picture can be accepted under one rule
    // and refused under another.
    DibRules rules;
    Bytes dib;
    DibFault fault;
};

// The size rule at its limits: free pixels, whole rows, the ceiling, run-length bytes.
TEST(DibDecoder, PixelsMustBeEarnedPastTheFreeAllowance) {
    const auto rules = [](std::uint64_t freePixels, std::uint64_t maxPixels = DibRules::kUnlimited) {
        DibRules r;
        r.freePixels = freePixels;
        r.maxPixels = maxPixels;
        return r;
    };
    // The picture has 12 pixels. With 12 free it needs no data; with 11 free it needs the whole 36
    // bytes, not just enough for the one pixel over. The ceiling is separate: at 11 it refuses the
    // picture even with all rows present or unlimited free pixels. One run-length byte earns 64
    // pixels, more than the 12 needed, while no bytes earn none.
    const EarnCase cases[] = {
        {"no limits, no data", DibRules{}, dibWithRows(0), DibFault::None},
        {"free pixels 12 of 12, no data", rules(12), dibWithRows(0), DibFault::None},
        {"free pixels 11, every row", rules(11), dibWithRows(36), DibFault::None},
        {"free pixels 11, last row a byte short", rules(11), dibWithRows(35), DibFault::Unearned},
        {"no free pixels, every row", rules(0), dibWithRows(36), DibFault::None},
        {"no free pixels, two rows", rules(0), dibWithRows(24), DibFault::Unearned},
        {"ceiling 12", rules(0, 12), dibWithRows(36), DibFault::None},
        {"ceiling 11, every row", rules(0, 11), dibWithRows(36), DibFault::Unearned},
        {"ceiling 11, free pixels", rules(DibRules::kUnlimited, 11), dibWithRows(36), DibFault::Unearned},
        {"run-length, one byte earns 64", rules(0), dibWithRows(1, 1), DibFault::None},
        {"run-length, no bytes", rules(0), dibWithRows(0, 1), DibFault::Unearned},
    };
    for (const EarnCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(formats::bmp::decodeDib(DibBytes::run(c.dib), c.rules).fault, c.fault);
    }
}

// Pixel data cut anywhere, in one run or given apart from the header, rows stored either
// way up: the bytes that are there are decoded, the rest stay 0, and a pixel cut short
// keeps what it has.
TEST(DibDecoder, PixelDataShortOfTheRows) {
    for (const bool topDown : {false, true}) {
        dib_test::DibHeaderFields fields;
        fields.width = 4;
        fields.height = topDown ? -3 : 3;
        const Bytes header = fields.headerBytes();
        Bytes rows(36);
        // Values 1 to 36 are distinct and never 0, so a byte taken from the wrong place and a byte
        // left at 0 can both be told from the right one.
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i + 1);
        for (const bool apart : {false, true}) {
            // The lengths fall around row and pixel edges: 11 and 35 leave a row's last pixel
            // without its red byte, 12 ends a row, and 13 and 14 give the next row's first pixel
            // one byte and then two.
            for (const std::size_t present : {std::size_t{0}, std::size_t{1}, std::size_t{11}, std::size_t{12}, std::size_t{13},
                                              std::size_t{14}, std::size_t{35}, std::size_t{36}}) {
                SCOPED_TRACE(::testing::Message() << (topDown ? "top-down, " : "bottom-up, ") << (apart ? "apart, " : "one run, ")
                                                  << present << " bytes");
                const Bytes bits(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(present));
                Bytes run = header;
                run.insert(run.end(), bits.begin(), bits.end());
                const Raster raster = formats::bmp::rasterOrThrow(
                    formats::bmp::decodeDib(apart ? DibBytes::split(header, bits) : DibBytes::run(run)));
                ASSERT_EQ(raster.width(), 4);
                ASSERT_EQ(raster.height(), 3);
                for (int y = 0; y < 3; ++y) {
                    for (int x = 0; x < 4; ++x) {
                        // Offset of the pixel in the stored rows; bottom-up, stored row 0 is y =
                        // 2. With 13 bytes present, pixel (0, 1) starts at offset 12 and has only
                        // its blue byte, 13, so it must read as (0, 0, 13).
                        const std::size_t at =
                            static_cast<std::size_t>(topDown ? y : 2 - y) * 12 + static_cast<std::size_t>(x) * 3;
                        const auto byte = [&](std::size_t k) { return at + k < present ? rows[at + k] : 0u; };
                        EXPECT_EQ(raster.pixel(x, y), platform::rgb(byte(2), byte(1), byte(0))) << x << ", " << y;
                    }
                }
            }
        }
    }
}

// Header and bits given apart decode as the one run they make, also where the header's
// colour table runs on into the bits.
TEST(DibDecoder, HeaderAndBitsApartReadAsOneRun) {
    dib_test::DibHeaderFields fields = fieldsOf(40, 8);
    fields.colorsUsed = 4;
    fields.palette = dib_test::greyPalette(4);
    Bytes run = dibOf(fields);
    // Each row of two 8-bit pixels is padded to 4 bytes, so the indexes that count are 0, 1 and
    // then 3, 2; the other four bytes are padding.
    for (std::uint8_t index : {0, 1, 2, 3, 3, 2, 1, 0}) run.push_back(index);
    // The table takes bytes 40 to 55. Splitting at 56 puts it wholly in the header part; splitting
    // at 48 leaves entries 2 and 3 in the bits.
    for (const std::size_t split : {std::size_t{56}, std::size_t{48}}) {
        SCOPED_TRACE(split);
        const Bytes header(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(split));
        const Bytes bits(run.begin() + static_cast<std::ptrdiff_t>(split), run.end());
        const Raster apart = formats::bmp::rasterOrThrow(formats::bmp::decodeDib(DibBytes::split(header, bits)));
        // The split is also given as the pixel offset, so both forms start their pixel data at the
        // same byte. At 48 that is inside the table, and the two must still agree.
        const Raster together = formats::bmp::rasterOrThrow(formats::bmp::decodeDib(DibBytes::run(run, split)));
        EXPECT_EQ(apart.layout(), together.layout());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(apart.pixel(x, y), together.pixel(x, y)) << x << ", " << y;
    }
}

TEST(DibDecoder, FaultsCarryTheReaderMessages) {
    EXPECT_EQ(failureOf(DibBytes::run(cut(plainDib(), 20))), kStreamReadError);
    EXPECT_EQ(failureOf(DibBytes::run(withField32(plainDib(), 4, 0))), kNotValid);  // width 0
    DibRules noFreePixels;
    noFreePixels.freePixels = 0;
    // The header is whole but no rows follow, and with no free pixels that is refused. The message
    // is the same as for a bad field, so only the fault value tells the two apart.
    EXPECT_EQ(failureOf(DibBytes::run(cut(plainDib(), 40)), noFreePixels), kNotValid);
    // At 24 bits, a row of 0x7FFFFFFF pixels is 6442450944 bytes with padding, and that many rows
    // come to about 1.4e19 bytes, past the range of a signed 64-bit size. The default rules set no
    // pixel ceiling, so the failure is one of memory and carries ENOMEM as its system error.
    const Bytes huge = withField32(withField32(plainDib(), 4, 0x7FFFFFFFu), 8, 0x7FFFFFFFu);
    const formats::bmp::DibDecoded decoded = formats::bmp::decodeDib(DibBytes::run(huge));
    EXPECT_EQ(decoded.fault, DibFault::NoMemory);
    EXPECT_EQ(decoded.systemError, ENOMEM);
    EXPECT_EQ(failureOf(DibBytes::run(huge)),
              "System Error.  Code: " + std::to_string(ENOMEM) + ".\n" + platform::systemErrorText(ENOMEM));
}

TEST(DibDecoder, PlanesAreCheckedUnlessTheRulesSayNot) {
    dib_test::DibHeaderFields fields;
    fields.planes = 0;
    const Bytes dib = dibOf(fields, 16);
    EXPECT_EQ(formats::bmp::decodeDib(DibBytes::run(dib)).fault, DibFault::NotValid);
    DibRules anyPlanes;
    // Only this rule changes between the two calls, on the same bytes, so the plane count of 0 is
    // what the first one refused.
    anyPlanes.planesMustBeOne = false;
    EXPECT_EQ(formats::bmp::decodeDib(DibBytes::run(dib), anyPlanes).fault, DibFault::None);
}

TEST(DibDecoder, RowOrderOfAHeader) {
    dib_test::DibHeaderFields topDown;
    topDown.height = -2;
    // The height occupies bytes 8 to 11, and its sign gives the row order: -2 means top-down. Cut
    // to 11 bytes, the sign is missing and the answer is false, the same as for a top-down
    // picture.
    const std::pair<Bytes, bool> cases[] = {
        {plainDib(), true},           {dibOf(topDown), false}, {dibOf(fieldsOf(12, 24)), true},
        {cut(plainDib(), 11), false},  // no height
        {cut(plainDib(), 4), false},
    };
    for (const auto& [header, bottomUp] : cases) EXPECT_EQ(formats::bmp::dibStoresBottomUp(header), bottomUp) << header.size();
    // The four bytes left hold just the header size, 12, which is enough for true, whereas four
    // bytes of a 40-byte header give false.
    EXPECT_TRUE(formats::bmp::dibStoresBottomUp(cut(dibOf(fieldsOf(12, 24)), 4)));  // the core form says it alone
}

}  // namespace
