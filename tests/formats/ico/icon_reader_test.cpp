/*
 * Tests reading an icon file in the order a caller does it: the directory is read into entries,
 * one entry is chosen for a wanted size, and that entry's image is decoded from the same file
 * bytes. Files are built in memory as valid icons, and the refusal cases then overwrite single
 * fields or cut bytes. A directory that runs past the end of the file fails with one message, and
 * bad content with another. DIB and PNG images both decode to an IconImage with colours top row
 * first and one mask byte a pixel, whose meaning depends on the blend.
 */
#include "formats/ico/icon_reader.h"

#include <zlib.h>

#include <functional>
#include <string>

#include "platform/byte_order.h"
#include "platform/error.h"
#include "tests/formats/ico/icon_builder.h"
#include "tests/support/test_support.h"

namespace {

using formats::ico::IconEntry;
using formats::ico::IconImage;
using icon_test::Bytes;
using icon_test::Dib;
using icon_test::Entry;
using icon_test::iconFile;
using icon_test::set32;
using platform::Color;
using platform::rgb;

const std::string kStreamReadError = "Stream read error";
const std::string kNotValid = "Icon image is not valid";

using test_support::failureOf;

// Runs both stages, so a failure seen through this helper may come from the directory or from the
// image. An empty entry list would throw at at(0).
IconImage decodeFirst(const Bytes& file) {
    const std::vector<IconEntry> entries = formats::ico::readIconDirectory(file);
    return formats::ico::decodeIconImage(file, entries.at(0));
}

// The side bytes go into the directory entry only; the image keeps whatever size its own header
// states. The default of 4 suits the 4 x 4 DIBs used by most callers.
Bytes oneImageFile(const Bytes& image, int widthByte = 4, int heightByte = 4) {
    return iconFile({Entry{widthByte, heightByte, 0, image}});
}

// ---- directory ----

TEST(IconDirectory, FilesShorterThanTheHeaderAreStreamReadErrors) {
    const Bytes full = oneImageFile(icon_test::solidDib(4, 4, platform::kWhite));
    // The header takes 6 bytes, so prefixes of 0 to 5 bytes are tried, each cut from a file that
    // is otherwise valid.
    for (std::size_t size = 0; size < 6; ++size) {
        const Bytes shortFile(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(failureOf([&] { formats::ico::readIconDirectory(shortFile); }), kStreamReadError) << size << " bytes";
    }
}

TEST(IconDirectory, TypeWordDecidesBetweenIconAndRefusal) {
    const Bytes image = icon_test::solidDib(4, 4, platform::kWhite);
    // A type word of 0 is accepted just like the regular icon type 1.
    for (std::uint32_t type : {0u, 1u}) {
        const Bytes file = iconFile({Entry{4, 4, 0, image}}, type);
        EXPECT_EQ(formats::ico::readIconDirectory(file).size(), 1u) << "type " << type;
    }
    // Type 2 marks a cursor file, which has the same layout, so the type word alone has to refuse
    // it.
    for (std::uint32_t type : {2u, 3u, 0xFFFFu}) {
        const Bytes file = iconFile({Entry{4, 4, 0, image}}, type);
        EXPECT_EQ(failureOf([&] { formats::ico::readIconDirectory(file); }), kNotValid) << "type " << type;
    }
}

TEST(IconDirectory, DirectoryWithoutImagesIsRefused) {
    // The 6 header bytes are all there with a count of 0, so this is bad content and not a short
    // read.
    const Bytes file = iconFile({});
    EXPECT_EQ(failureOf([&] { formats::ico::readIconDirectory(file); }), kNotValid);
}

TEST(IconDirectory, EntriesMustFitInTheFile) {
    // Header and three entries' worth of bytes exactly: fine; one byte less: the read fails.
    Bytes file = {0, 0, 1, 0, 3, 0};
    // The entries are all zeros, with no image behind them, and still read: the directory stage
    // checks that the entries fit, and image offsets and sizes matter only when an image is
    // decoded.
    file.resize(6 + 3 * 16, 0);
    EXPECT_EQ(formats::ico::readIconDirectory(file).size(), 3u);
    file.pop_back();
    EXPECT_EQ(failureOf([&] { formats::ico::readIconDirectory(file); }), kStreamReadError);
    // A count of 65535 in a small file.
    Bytes huge = {0, 0, 1, 0, 0xFF, 0xFF};
    // 65535 entries would need 6 + 65535 * 16 = 1048566 bytes, far more than the 1000 here.
    huge.resize(1000, 0);
    EXPECT_EQ(failureOf([&] { formats::ico::readIconDirectory(huge); }), kStreamReadError);
}

TEST(IconDirectory, EntryFieldsAreReadWithZeroSidesMeaning256) {
    const Bytes a = icon_test::solidDib(4, 4, platform::kWhite);
    const Bytes b = icon_test::solidDib(2, 2, platform::kWhite);
    // The first image starts behind the header and two entries, at 6 + 32 = 38. It is 104 bytes
    // long (40 header, 48 colour, 16 mask), which puts the second at 142.
    const Bytes file = iconFile({Entry{0, 0, 0, a}, Entry{48, 17, 16, b}});
    const std::vector<IconEntry> entries = formats::ico::readIconDirectory(file);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].width, 256);
    EXPECT_EQ(entries[0].height, 256);
    EXPECT_EQ(entries[0].colorCount, 0);
    EXPECT_EQ(entries[0].imageBytes, a.size());
    EXPECT_EQ(entries[0].imageOffset, 6u + 2 * 16);
    EXPECT_EQ(entries[1].width, 48);
    EXPECT_EQ(entries[1].height, 17);
    EXPECT_EQ(entries[1].colorCount, 16);
    EXPECT_EQ(entries[1].imageBytes, b.size());
    EXPECT_EQ(entries[1].imageOffset, 6u + 2 * 16 + a.size());
}

// ---- the choice of image ----

struct ChoiceCase {
    const char* name;
    std::vector<IconEntry> entries;  // width, height, colour count
    // Index into entries of the image that must win.
    std::size_t chosen;
};

TEST(IconChoice, FollowsTheRuleAgainstThe32By32Target) {
    // The cases together describe a scan in file order that keeps one candidate. A later entry
    // replaces it only if it has no fewer colours and is no worse in either side, where nearer to
    // 32 is better and, at equal distance, smaller is better. A stored colour count of 0 ranks
    // above 255. With 64, 16, 48 the 16 replaces the 64; the 48 is just as far from 32 as the 16
    // but larger, so index 1 stays. Because an entry must be no worse on every count, the order of
    // the entries can decide the result.
    const std::vector<ChoiceCase> cases = {
        {"16 then 32 of equal colours", {{16, 16, 0}, {32, 32, 0}}, 1},
        {"32 then 16 of equal colours", {{32, 32, 0}, {16, 16, 0}}, 0},
        {"a lone 48", {{48, 48, 0}}, 0},
        {"256-colour 16 before a 16-colour 32", {{16, 16, 0}, {32, 32, 16}}, 0},
        {"16-colour 32 before a 256-colour 16", {{32, 32, 16}, {16, 16, 0}}, 0},
        {"0 colours after 255", {{32, 32, 255}, {32, 32, 0}}, 1},
        {"255 colours after 0", {{32, 32, 0}, {32, 32, 255}}, 0},
        {"more colours at the same size", {{32, 32, 2}, {32, 32, 16}}, 1},
        {"fewer colours at the same size", {{32, 32, 16}, {32, 32, 2}}, 0},
        {"a tie goes to the later entry", {{32, 32, 16}, {32, 32, 16}}, 1},
        {"a smaller large one replaces a larger", {{48, 48, 0}, {40, 40, 0}}, 1},
        {"as far but larger does not replace smaller", {{24, 24, 0}, {40, 40, 0}}, 0},
        {"as far and smaller replaces larger", {{40, 40, 0}, {24, 24, 0}}, 1},
        {"better width but worse height", {{16, 32, 0}, {32, 16, 0}}, 0},
        {"only in height better", {{32, 16, 0}, {32, 32, 0}}, 1},
        {"256 (stored 0), 48, 32, 24, 16", {{256, 256, 0}, {48, 48, 0}, {32, 32, 0}, {24, 24, 0}, {16, 16, 0}}, 2},
        {"a smaller one blocks a later larger one", {{64, 64, 0}, {16, 16, 0}, {48, 48, 0}}, 1},
        {"a later better one after a refused one", {{16, 16, 16}, {32, 32, 2}, {32, 32, 16}}, 2},
    };
    for (const ChoiceCase& c : cases) EXPECT_EQ(formats::ico::chooseIconImage(c.entries, 32, 32), c.chosen) << c.name;
}

// ---- DIB images ----

// Every depth, in a width that needs row padding, with a mask pattern.
class DibDepth : public ::testing::TestWithParam<int> {};

TEST_P(DibDepth, DecodesColoursAndMaskTopRowFirst) {
    const int bits = GetParam();
    // 13 pixels take 2, 7, 13 and 39 bytes at 1, 4, 8 and 24 bits, padded to 4, 8, 16 and 40. At
    // 32 bits the 52 bytes need no padding, but the mask row still does, with 13 bits in 4 bytes.
    constexpr int kWidth = 13;
    constexpr int kHeight = 4;
    Dib dib;
    dib.width = kWidth;
    dib.height = kHeight;
    dib.bitCount = bits;
    std::vector<Color> expected;
    if (bits <= 8) {
        // The table is filled to the full 2, 16 or 256 colours, so each index made below has an
        // entry.
        for (std::uint32_t i = 0; i < (1u << bits); ++i) dib.palette.push_back(rgb(i * 7, 255 - i, i * 13 + 1));
    }
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (bits <= 8) {
                // The modulo keeps the index within the depth: x = 12, y = 3 gives 69, which is 1
                // at 1 bit, 5 at 4 bits and stays 69 at 8 bits.
                const std::uint32_t index = static_cast<std::uint32_t>(x * 5 + y * 3) % (1u << bits);
                dib.pixels.push_back(index);
                expected.push_back(dib.palette[index]);
            } else {
                const Color c = rgb(static_cast<std::uint32_t>(x * 19), static_cast<std::uint32_t>(y * 60 + 3),
                                    static_cast<std::uint32_t>(x + y * 17));
                dib.pixels.push_back(c);
                expected.push_back(c);
            }
            // No alpha is set, so at 32 bits the fourth byte of each pixel is written as 0. That
            // is why even this depth is expected to blend by AND/XOR below.
            dib.andMask.push_back((x + 2 * y) % 3 == 0);
        }
    }
    const IconImage image = decodeFirst(oneImageFile(dib.bytes(), kWidth, kHeight));
    // The sizes are asserted, not just expected, because the loop below indexes colour and mask on
    // the strength of them.
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    EXPECT_EQ(image.blend, IconImage::Blend::AndXor);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Color got = rgb(image.color[3 * i], image.color[3 * i + 1], image.color[3 * i + 2]);
        EXPECT_EQ(got, expected[i]) << "pixel " << i;
        // The file stores one mask bit a pixel, and the decoder widens it to a whole byte, ready
        // for the drawer's AND.
        EXPECT_EQ(image.mask[i], dib.andMask[i] ? 0xFF : 0x00) << "pixel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, DibDepth, ::testing::Values(1, 4, 8, 24, 32));

TEST(IconDib, NonZeroAlphaIsDrawnWithAlphaAndTheMaskIgnored) {
    Dib dib;
    dib.width = 3;
    dib.height = 2;
    dib.bitCount = 32;
    dib.pixels = {rgb(1, 2, 3), rgb(4, 5, 6), rgb(7, 8, 9), rgb(10, 11, 12), rgb(13, 14, 15), rgb(16, 17, 18)};
    // One non-zero value switches the whole image to alpha. The first and last pixels keep their 0
    // and are then fully transparent, not a sign to fall back on the mask.
    dib.alpha = {0, 1, 128, 254, 255, 0};
    // Set on every pixel, so a mask that was read after all would show as 0xFF where alpha is
    // expected.
    dib.andMask = {true, true, true, true, true, true};
    const IconImage image = decodeFirst(oneImageFile(dib.bytes(), 3, 2));
    EXPECT_EQ(image.blend, IconImage::Blend::Alpha);
    EXPECT_EQ(image.mask, dib.alpha);
    EXPECT_EQ(image.color, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
}

// Leaves alpha and mask empty, which writes them as all zeros. A headerHeight of 0 lets the
// builder write twice the height.
Dib dibOf(int width, int height, int bitCount, std::vector<Color> palette, std::vector<std::uint32_t> pixels,
          int headerHeight = 0) {
    Dib dib;
    dib.width = width;
    dib.height = height;
    dib.bitCount = bitCount;
    dib.palette = std::move(palette);
    dib.pixels = std::move(pixels);
    dib.headerHeight = headerHeight;
    return dib;
}

// A DIB with an unusual header or colour table, and the colours it must still decode to.
struct ColourCase {
    const char* what;
    Dib dib;
    Bytes color;  // the image's colours, top row first
};

TEST(IconDib, ColourTablesAndRowsAsTheHeaderDeclares) {
    // In the first case the header counts 3 colours, so indices 3, 200 and 255 have no entry and
    // give black. In the second, two table entries take 8 bytes and the pixels start at 40 + 8
    // within the DIB. In the third, a header height of 5 halves to 2 rows.
    const ColourCase cases[] = {
        {"a short colour table shows black past its end",
         dibOf(6, 1, 8, {rgb(10, 20, 30), rgb(40, 50, 60), rgb(70, 80, 90)}, {0, 1, 2, 3, 200, 255}),
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The table is written and counted in colours used.
        {"a table before direct colours is skipped",
         dibOf(2, 1, 24, {rgb(1, 1, 1), rgb(2, 2, 2)}, {rgb(200, 100, 50), rgb(5, 6, 7)}),
         {200, 100, 50, 5, 6, 7}},
        {"an odd header height counts its whole half",
         dibOf(2, 2, 24, {}, {rgb(1, 0, 0), rgb(2, 0, 0), rgb(3, 0, 0), rgb(4, 0, 0)}, 5),
         {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.what);
        const IconImage image = decodeFirst(oneImageFile(c.dib.bytes(), c.dib.width, c.dib.height));
        EXPECT_EQ(image.width, c.dib.width);
        EXPECT_EQ(image.height, c.dib.height);
        EXPECT_EQ(image.color, c.color);
    }
}

TEST(IconDib, ImageKeepsItsOwnSizeWhenTheEntrySaysOtherwise) {
    // For a DIB its own header decides and the entry's 16 x 32 is ignored; a PNG that disagrees
    // with its entry is refused instead.
    const IconImage image = decodeFirst(oneImageFile(icon_test::solidDib(5, 3, rgb(9, 8, 7)), 16, 32));
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
}

// The DIB of the base file starts at byte 22; its header fields sit at 22 + their offset.
constexpr std::size_t kDib = 22;

// A named way to build a broken file. The builder runs only when its case is reached, and both the
// DIB and the PNG refusal tests use it.
struct Defect {
    const char* name;
    std::function<Bytes()> file;
};

// The valid file the DIB defects start from: 126 bytes, of which 22 are header and entry and 104
// the image.
Bytes base24() { return oneImageFile(icon_test::solidDib(4, 4, rgb(1, 2, 3))); }

// Takes the file by value, so the caller's copy stays as it was and calls can be nested to change
// several fields. The four bytes at the offset must lie inside the file.
Bytes with(Bytes file, std::size_t at, std::uint32_t value) {
    set32(file, at, value);
    return file;
}

// For the planes and bit count words: a 32-bit write to the bit count would also overwrite half of
// the compression field behind it.
Bytes with16(Bytes file, std::size_t at, std::uint32_t value) {
    platform::storeLe16(file.data() + at, value);
    return file;
}

// The entry's size shrunk by n bytes, the file with it.
Bytes shortenedBy(Bytes file, std::uint32_t n) {
    // Byte 14 holds the entry's image size. Lowering it along with the file keeps the entry inside
    // the file, so the refusal has to come from the DIB being too short for its own rows.
    set32(file, 14, platform::loadLe32(file.data() + 14) - n);
    file.resize(file.size() - n);
    return file;
}

TEST(IconDib, ExactlyFittingImageDecodesWithTrailingBytesAllowed) {
    EXPECT_EQ(decodeFirst(base24()).width, 4);
    Bytes longer = base24();
    longer.push_back(0);
    // The entry's size grows to 105 to take in the extra byte; otherwise the image would still
    // look exactly fitting.
    set32(longer, 14, static_cast<std::uint32_t>(longer.size() - kDib));
    EXPECT_EQ(decodeFirst(longer).width, 4);
}

// Icons leave the planes field of their DIB unread, unlike BMP files.
TEST(IconDib, PlanesFieldIsNotRead) {
    // The builder writes 1 here, so these are the values on either side of it.
    for (const std::uint32_t planes : {0u, 2u}) EXPECT_EQ(decodeFirst(with16(base24(), kDib + 12, planes)).width, 4) << planes;
}

TEST(IconDib, DefectsAreRefusedAsNotValid) {
    // Offsets 14 and 18 are the entry's image size and offset. Behind kDib come the header size at
    // 0, width at 4, height at 8, planes at 12, bit count at 14, compression at 16 and colours
    // used at 32. Several values catch 32-bit arithmetic: 0xFFFFFFF0 + 0x20 would wrap to 0x10,
    // and 0x40000000 table entries of 4 bytes to 0. A height of 10 means 5 rows, needing 40 + 5 *
    // 12 + 5 * 4 = 120 bytes where 104 are there.
    const std::vector<Defect> defects = {
        {"offset at the end of the file",
         [] {
             Bytes f = base24();
             // The image would start at byte 126, the first one behind the file.
             return with(f, 18, static_cast<std::uint32_t>(f.size()));
         }},
        {"size one past the end",
         [] {
             Bytes f = base24();
             // 105 bytes from offset 22 end at 127, one past the 126 in the file.
             return with(f, 14, static_cast<std::uint32_t>(f.size() - kDib + 1));
         }},
        {"offset plus size past 32 bits", [] { return with(with(base24(), 18, 0xFFFFFFF0u), 14, 0x20); }},
        {"image smaller than a header", [] { return with(base24(), 14, 39); }},
        {"header size 12", [] { return with(base24(), kDib, 12); }},
        {"header size past the image", [] { return with(base24(), kDib, 1000); }},
        {"width 0", [] { return with(base24(), kDib + 4, 0); }},
        {"negative width", [] { return with(base24(), kDib + 4, 0xFFFFFFFCu); }},
        {"height 0", [] { return with(base24(), kDib + 8, 0); }},
        {"height 1: no room for a row and its mask", [] { return with(base24(), kDib + 8, 1); }},
        {"top-down height", [] { return with(base24(), kDib + 8, static_cast<std::uint32_t>(-8)); }},
        {"16 bits a pixel", [] { return with16(base24(), kDib + 14, 16); }},
        {"2 bits a pixel", [] { return with16(base24(), kDib + 14, 2); }},
        {"0 bits a pixel", [] { return with16(base24(), kDib + 14, 0); }},
        {"run-length compression", [] { return with(base24(), kDib + 16, 1); }},
        {"bit-field compression", [] { return with(base24(), kDib + 16, 3); }},
        {"colour table larger than the depth allows",
         [] {
             Dib d;
             d.width = 4;
             d.height = 4;
             d.bitCount = 1;
             d.palette = {0, 0xFFFFFF};
             d.pixels.assign(16, 1);
             // One bit a pixel allows two colours. Only the count claims a third; the table
             // written holds two.
             d.colorsUsed = 3;
             return oneImageFile(d.bytes());
         }},
        {"colour table past the image", [] { return with(base24(), kDib + 32, 0x40000000u); }},
        {"mask one byte short", [] { return shortenedBy(base24(), 1); }},
        {"one colour row more than the bytes", [] { return with(base24(), kDib + 8, 10); }},
        {"65535 x 65535 claimed by 176 bytes",
         [] { return with(with(with16(base24(), kDib + 14, 1), kDib + 4, 65535), kDib + 8, 131070); }},
        {"widest width the header can hold", [] { return with(with(base24(), kDib + 4, 0x7FFFFFFFu), kDib + 8, 2); }},
        {"highest height the header can hold", [] { return with(base24(), kDib + 8, 0x7FFFFFFFu); }},
    };
    for (const Defect& d : defects) {
        // Built outside failureOf, so that an error in building the file cannot pass for the
        // refusal under test.
        const Bytes file = d.file();
        EXPECT_EQ(failureOf([&] { decodeFirst(file); }), kNotValid) << d.name;
    }
}

// ---- PNG images ----

TEST(IconPng, DecodesColoursAndAlpha) {
    const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 1, 40, 50, 60, 254, 70, 80, 90, 255};
    const IconImage image = decodeFirst(oneImageFile(icon_test::pngBytes(3, 2, rgba), 3, 2));
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(image.blend, IconImage::Blend::Alpha);
    // Colours come back as stored, not multiplied by alpha: the green at alpha 128 keeps its 255,
    // and the blue at alpha 0 is still there.
    EXPECT_EQ(image.color, (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(image.mask, (Bytes{255, 128, 0, 1, 254, 255}));
}

TEST(IconPng, Of256By256UnderAZeroEntry) {
    Bytes rgba(256 * 256 * 4, 0);
    for (std::size_t i = 0; i < 256 * 256; ++i) {
        // Red holds the column and green the row, so swapped axes or a wrong row length would show
        // in a single pixel.
        rgba[4 * i] = static_cast<std::uint8_t>(i % 256);
        rgba[4 * i + 1] = static_cast<std::uint8_t>(i / 256);
        rgba[4 * i + 3] = 255;
    }
    // A side of 256 does not fit in the entry's byte and is stored as 0; the PNG's size must match
    // the 256 it stands for.
    const IconImage image = decodeFirst(oneImageFile(icon_test::pngBytes(256, 256, rgba), 0, 0));
    ASSERT_EQ(image.width, 256);
    ASSERT_EQ(image.height, 256);
    // Pixel 256 * 7 + 200 is column 200 of row 7.
    EXPECT_EQ(image.color[3 * (256 * 7 + 200)], 200);
    EXPECT_EQ(image.color[3 * (256 * 7 + 200) + 1], 7);
}

// A PNG whose header claims another size, with a correct checksum, so that only the
// reader's own size check can refuse it.
Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
    Bytes png = icon_test::pngBytes(1, 1, {1, 2, 3, 4});
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, 5 more bytes, CRC.
    auto putBig = [&](std::size_t at, std::uint32_t v) {
        // PNG numbers are big-endian, so the highest byte goes first, with shifts of 24, 16, 8 and
        // 0.
        for (int i = 0; i < 4; ++i) png.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    putBig(16, width);
    putBig(20, height);
    // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from
    // offset 12, stored right behind them at 29. It has to be computed after both sizes are in
    // place.
    putBig(29, static_cast<std::uint32_t>(crc32(0, &png[12], 17)));
    return png;
}

TEST(IconPng, DefectsAreRefusedAsNotValid) {
    const Bytes good = icon_test::pngBytes(2, 2, Bytes(16, 200));
    Bytes truncated = good;
    // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the end of the chunk
    // before it.
    truncated.resize(good.size() - 20);
    Bytes badCrc = good;
    badCrc[good.size() - 20] ^= 0x55;  // inside the image data
    // Enough to be recognised as a PNG, with no header chunk to read a size from.
    Bytes signatureOnly(good.begin(), good.begin() + 8);
    // The first four cases fail on a size that differs from the entry's. The 200 x 200 claim
    // agrees with its entry, so there the refusal must come from the pixel data running out.
    const std::vector<Defect> defects = {
        {"size other than the entry's", [&] { return oneImageFile(good, 3, 2); }},
        {"a 2 x 2 under a zero (256) entry", [&] { return oneImageFile(good, 0, 0); }},
        {"a claim of 100000 x 100000", [] { return oneImageFile(pngClaiming(100000, 100000), 0, 0); }},
        {"a claim of 257 x 256", [] { return oneImageFile(pngClaiming(257, 256), 0, 0); }},
        {"a claim matching the entry with 1 pixel of data", [] { return oneImageFile(pngClaiming(200, 200), 200, 200); }},
        {"truncated stream", [&] { return oneImageFile(truncated, 2, 2); }},
        {"damaged image data", [&] { return oneImageFile(badCrc, 2, 2); }},
        {"signature alone", [&] { return oneImageFile(signatureOnly, 2, 2); }},
    };
    for (const Defect& d : defects) {
        const Bytes file = d.file();
        EXPECT_EQ(failureOf([&] { decodeFirst(file); }), kNotValid) << d.name;
    }
}

}  // namespace
