/*
 * Checks the BMP decoder by building files in memory, or reading sample files from disk, and
 * comparing the decoded pixels, layout or error message with an independently derived expectation.
 * Synthetic files start as a BmpFile whose fields a test sets; bytes() turns it into a byte
 * vector, which goes to decodeBmp as it is or after being cut or patched. Pictures then pass
 * through expectPixels, which takes the expected colour from a callback, and refusals pass through
 * failureOf, which turns a thrown error into its text. Tests driven by tables also walk the sample
 * directories, so a file added without an expectation fails the test.
 */
#include "formats/bmp/bmp_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/error.h"
#include "platform/system_error.h"
#include "tests/formats/bmp/dib_builder.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_support.h"

namespace {

using platform::ChannelMasks;
using platform::Color;
using platform::PixelFormat;
using platform::Raster;
using Bytes = std::vector<std::uint8_t>;

// Compared as whole strings. This one is expected when the file ends before something its headers
// require; kNotValid is for values that are present but refused.
const std::string kStreamReadError = "Stream read error";
const std::string kNotValid = "Bitmap image is not valid";

// Built at run time because the text for ENOMEM comes from the platform. The line break inside the
// message is part of the comparison.
std::string outOfMemoryMessage() {
    return "System Error.  Code: " + std::to_string(ENOMEM) + ".\n" + platform::systemErrorText(ENOMEM);
}

// The message decoding fails with, or nothing when it succeeds.
std::optional<std::string> failureOf(const Bytes& bytes) {
    try {
        // The raster is dropped, since only the outcome matters here. An exception of another type
        // is not caught and fails the calling test instead of counting as a refusal.
        formats::bmp::decodeBmp(bytes);
    } catch (const platform::Error& error) {
        return error.message();
    }
    return std::nullopt;
}

using platform::appendLe32;

// Offsets are counted from the start of the file, and nothing checks them: the two or four bytes
// at the offset must already exist in the vector.
void set16(Bytes& bytes, std::size_t at, std::uint32_t v) { platform::storeLe16(bytes.data() + at, v); }
void set32(Bytes& bytes, std::size_t at, std::uint32_t v) { platform::storeLe32(bytes.data() + at, v); }

// A BMP file: a file header in front of a DIB's header, then the pixel data.
struct BmpFile : dib_test::DibHeaderFields {
    // Left unset, bytes() writes the true end of the headers. A set value is written unchanged,
    // even 0 or one that points into the headers.
    std::optional<std::uint32_t> dataOffset;
    Bytes pixels;

    Bytes bytes() const {
        // Whatever has to stand between the file header and the pixels, such as masks or a colour
        // table, must come from this call, because bytes() adds nothing else there.
        const Bytes info = headerBytes();
        Bytes out{'B', 'M'};
        // The file header takes 14 bytes: 2 for the signature, then three 4-byte fields for the
        // file size, a reserved zero and the pixel offset.
        appendLe32(out, static_cast<std::uint32_t>(14 + info.size() + pixels.size()));
        appendLe32(out, 0);
        appendLe32(out, dataOffset.value_or(static_cast<std::uint32_t>(14 + info.size())));
        out.insert(out.end(), info.begin(), info.end());
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
};

using dib_test::greyPalette;

// The reference form: pixels packed one at a time into padded rows, bottom row first
// unless top-down. value(x, y) is an index, a masked word, or a colour for 24 bits.
Bytes packRows(int width, int height, int bitCount, bool topDown, const std::function<std::uint32_t(int, int)>& value) {
    // Rounds the row up to whole 32-bit units. Five pixels of 24 bits are 120 bits: (120 + 31) /
    // 32 is 4, so the row takes 16 bytes, one of them padding.
    const std::size_t rowSize = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
    // The zero fill supplies the row padding, and the 1 and 4 bit cases below depend on it because
    // they only OR bits in.
    Bytes out(rowSize * static_cast<std::size_t>(height), 0);
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        // With height 3 and bottom-up order, file row 0 holds y = 2 and file row 2 holds y = 0.
        // The callback is given picture coordinates in both orders.
        const int y = topDown ? fileRow : height - 1 - fileRow;
        std::uint8_t* row = out.data() + static_cast<std::size_t>(fileRow) * rowSize;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = value(x, y);
            switch (bitCount) {
            // The leftmost pixel sits in the highest bit: x = 9 goes to byte 1, shifted left by 6.
            case 1: row[x / 8] |= static_cast<std::uint8_t>((v & 1u) << (7 - x % 8)); break;
            // Even x takes the high nibble and odd x the low one, so a row of odd width leaves its
            // last low nibble at zero.
            case 4: row[x / 2] |= static_cast<std::uint8_t>((v & 15u) << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = static_cast<std::uint8_t>(v); break;
            case 16:
                row[2 * x] = static_cast<std::uint8_t>(v);
                row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                break;
            case 24:
                // The file order is blue, green, red, the reverse of the argument order of
                // platform::rgb.
                row[3 * x] = static_cast<std::uint8_t>(platform::blueOf(v));
                row[3 * x + 1] = static_cast<std::uint8_t>(platform::greenOf(v));
                row[3 * x + 2] = static_cast<std::uint8_t>(platform::redOf(v));
                break;
            default:
                // A 32-bit word is stored lowest byte first, whatever the byte order of the
                // machine running the test.
                for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<std::uint8_t>(v >> (8 * i));
            }
        }
    }
    return out;
}

// A channel scaled to 0..255 by proportion, rounded to nearest: the rule the BMP suite's
// reference renderings follow (28 of 31 is 230, where bit replication would give 231).
std::uint32_t channelTo8(std::uint32_t word, std::uint32_t mask) {
    // An empty mask has to leave before the loop below, which looks for the lowest set bit and
    // would not find one.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1u)) ++shift;
    // The mask is taken to be one unbroken run of bits, so shifting it down gives the channel's
    // largest value. For mask 0x07E0 the shift is 5 and the maximum 63; a field of 32 then gives
    // 32 * 255 / 63 = 129.5, which rounds to 130. Doubles also keep a 32-bit channel exact, where
    // value * 255 would overflow 32 bits.
    const double max = static_cast<double>(mask >> shift);
    const double value = static_cast<double>((word & mask) >> shift);
    return static_cast<std::uint32_t>(std::floor(value * 255.0 / max + 0.5));
}

Color maskedColor(std::uint32_t word, const ChannelMasks& masks) {
    return platform::rgb(channelTo8(word, masks.red), channelTo8(word, masks.green), channelTo8(word, masks.blue));
}

// Both sizes are checked first because the loops read the raster at the expected coordinates. A
// failed ASSERT leaves only this helper, so the calling test carries on afterwards.
void expectPixels(const Raster& raster, int width, int height, const std::function<Color(int, int)>& expected) {
    ASSERT_EQ(raster.width(), width);
    ASSERT_EQ(raster.height(), height);
    // Counts each differing pixel but describes just the first five, so a wholly wrong picture
    // does not flood the log. The count is raised only after a mismatch, because && stops at the
    // first false operand. The callback runs a second time for a pixel that gets described.
    int wrong = 0;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            if (raster.pixel(x, y) != expected(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << raster.pixel(x, y) << ", expected "
                              << expected(x, y);
    // Reports the total, which the messages above do not show once more than five pixels differ.
    EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------------------
// The BMP suite against its own reference renderings, decoded by libpng.

std::filesystem::path suiteDir() { return test_support::testdataDir() / "bmpsuite"; }

// The expected size comes from the PNG too, so a picture decoded with wrong dimensions fails
// before its pixels are compared.
void expectMatchesReference(const Raster& raster, const std::string& referenceName) {
    const test_support::PngImage reference = test_support::readPng(suiteDir() / "reference" / referenceName);
    expectPixels(raster, reference.width, reference.height, [&](int x, int y) {
        const std::uint8_t* p = reference.pixel(x, y);
        return platform::rgb(p[0], p[1], p[2]);
    });
}

// One row for each sample that must decode. Several samples may name the same reference, since
// they store one picture in different ways.
struct GoodFile {
    const char* file;
    const char* reference;
    // The format the raster must have after decoding. It follows the depth of the file: run-length
    // files are expected as indexed rasters, not expanded to full colour.
    PixelFormat format;
    ChannelMasks masks;  // masked formats only
};

// The masks are spelled out where they are not a common set: in rgb32bf.bmp green is 0x00000FF0,
// which straddles two bytes, so decoding by whole bytes would give wrong colours.
const GoodFile kGoodFiles[] = {
    {"pal1.bmp", "pal1.png", PixelFormat::Indexed1, {}},
    {"pal1bg.bmp", "pal1bg.png", PixelFormat::Indexed1, {}},
    {"pal1wb.bmp", "pal1.png", PixelFormat::Indexed1, {}},
    {"pal4.bmp", "pal4.png", PixelFormat::Indexed4, {}},
    {"pal4gs.bmp", "pal4gs.png", PixelFormat::Indexed4, {}},
    {"pal4rle.bmp", "pal4.png", PixelFormat::Indexed4, {}},
    {"pal8-0.bmp", "pal8.png", PixelFormat::Indexed8, {}},
    {"pal8.bmp", "pal8.png", PixelFormat::Indexed8, {}},
    {"pal8gs.bmp", "pal8gs.png", PixelFormat::Indexed8, {}},
    {"pal8nonsquare.bmp", "pal8nonsquare-e.png", PixelFormat::Indexed8, {}},
    {"pal8os2.bmp", "pal8.png", PixelFormat::Indexed8, {}},
    {"pal8rle.bmp", "pal8.png", PixelFormat::Indexed8, {}},
    {"pal8topdown.bmp", "pal8.png", PixelFormat::Indexed8, {}},
    {"pal8v4.bmp", "pal8.png", PixelFormat::Indexed8, {}},
    {"pal8v5.bmp", "pal8.png", PixelFormat::Indexed8, {}},
    {"pal8w124.bmp", "pal8w124.png", PixelFormat::Indexed8, {}},
    {"pal8w125.bmp", "pal8w125.png", PixelFormat::Indexed8, {}},
    {"pal8w126.bmp", "pal8w126.png", PixelFormat::Indexed8, {}},
    {"rgb16-565.bmp", "rgb16-565.png", PixelFormat::Masked16, platform::kMasks565},
    {"rgb16-565pal.bmp", "rgb16-565.png", PixelFormat::Masked16, platform::kMasks565},
    {"rgb16.bmp", "rgb16.png", PixelFormat::Masked16, platform::kMasks555},
    {"rgb16bfdef.bmp", "rgb16.png", PixelFormat::Masked16, platform::kMasks555},
    {"rgb24.bmp", "rgb24.png", PixelFormat::Rgb24, {}},
    {"rgb24pal.bmp", "rgb24.png", PixelFormat::Rgb24, {}},
    {"rgb32.bmp", "rgb24.png", PixelFormat::Masked32, platform::kMasks888},
    {"rgb32bf.bmp", "rgb24.png", PixelFormat::Masked32, {0xFF000000u, 0x00000FF0u, 0x00FF0000u}},
    {"rgb32bfdef.bmp", "rgb24.png", PixelFormat::Masked32, platform::kMasks888},
};

TEST(BmpSuite, EveryGoodFileDecodesToItsReference) {
    REQUIRE_TESTDATA();
    // Collects the names that have a row, so that the directory walk at the end can find samples
    // the table does not mention.
    std::set<std::string> listed;
    for (const GoodFile& good : kGoodFiles) {
        SCOPED_TRACE(good.file);
        listed.insert(good.file);
        const Raster raster = formats::bmp::readBmpFile((suiteDir() / "g" / good.file).string());
        EXPECT_EQ(raster.format(), good.format);
        // Other formats have empty masks in the table as a filler, so theirs are not compared.
        if (raster.format() == PixelFormat::Masked16 || raster.format() == PixelFormat::Masked32) {
            EXPECT_EQ(raster.layout().masks, good.masks);
        }
        expectMatchesReference(raster, good.reference);
    }
    // The check in the other direction: the loop above proves that the listed files decode, this
    // one that the directory holds nothing unlisted.
    for (const auto& entry : std::filesystem::directory_iterator(suiteDir() / "g"))
        EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path() << " has no row in the table";
}

TEST(BmpSuite, ColourTablesKeepTheFileLayout) {
    REQUIRE_TESTDATA();
    const Raster pal8 = formats::bmp::readBmpFile((suiteDir() / "g/pal8.bmp").string());
    EXPECT_EQ(pal8.layout().colorTable.size(), 252u);  // "colours used"
    const Raster pal80 = formats::bmp::readBmpFile((suiteDir() / "g/pal8-0.bmp").string());
    EXPECT_EQ(pal80.layout().colorTable.size(), 256u);  // 0 means all
    const Raster os2 = formats::bmp::readBmpFile((suiteDir() / "g/pal8os2.bmp").string());
    EXPECT_EQ(os2.layout().colorTable.size(), 256u);
    // An OS/2 table stores 3 bytes an entry and the other file 4. Equal tables show that the entry
    // size leaves no trace in the decoded form.
    EXPECT_EQ(os2.layout().colorTable, pal80.layout().colorTable);
    const Raster pal4rle = formats::bmp::readBmpFile((suiteDir() / "g/pal4rle.bmp").string());
    // Fewer than the 16 entries that 4 bits can address: the table keeps its declared length and
    // is not filled up.
    EXPECT_EQ(pal4rle.layout().colorTable.size(), 12u);
}

// The files of b/: which are refused with which message, and which are read.
TEST(BmpSuite, BadFilesAreRefusedOrReadAsDecided) {
    REQUIRE_TESTDATA();
    // Maps each refused file to its exact message. The out-of-memory text is fetched from the
    // platform, so the map is built when the test runs.
    const std::map<std::string, std::string> refused = {
        {"badbitcount.bmp", kNotValid},
        {"badplanes.bmp", kNotValid},
        {"badpalettesize.bmp", kStreamReadError},  // 305402420 entries the file does not hold
        {"badrle.bmp", kNotValid},
        {"badrlebis.bmp", kNotValid},
        {"badrleter.bmp", kNotValid},
        {"badrle4.bmp", kNotValid},
        {"badrle4bis.bmp", kNotValid},
        {"badrle4ter.bmp", kNotValid},
        {"badwidth.bmp", kNotValid},
        {"rletopdown.bmp", kNotValid},
        {"reallybig.bmp", outOfMemoryMessage()},
    };
    // Read: fields nothing depends on (image size, file size, density), a header size
    // of 66 (40 or more is the Windows form), an empty mask, short data, bad indices.
    const std::map<std::string, std::string> readLikeReference = {
        {"badbitssize.bmp", "pal1.png"}, {"baddens1.bmp", "pal1.png"},      {"baddens2.bmp", "pal1.png"},
        {"badfilesize.bmp", "pal1.png"}, {"badheadersize.bmp", "pal1.png"}, {"rgb16-880.bmp", "rgb16-880.png"},
    };
    // These decode but match no reference picture as a whole. Here they only have to succeed; the
    // two tests that follow check their pixels.
    const std::set<std::string> readOtherwise = {"shortfile.bmp", "pal8badindex.bmp"};

    // Driven by the directory and not by the maps, so each file found must fall into one of the
    // three groups.
    for (const auto& entry : std::filesystem::directory_iterator(suiteDir() / "b")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const Bytes bytes = test_support::readBytes(entry.path());
        if (refused.count(name)) {
            EXPECT_EQ(failureOf(bytes), refused.at(name));
        } else if (readLikeReference.count(name)) {
            expectMatchesReference(formats::bmp::decodeBmp(bytes), readLikeReference.at(name));
        } else {
            // Reached by a file in neither map. A name missing from the last set as well is a new
            // sample for which an outcome has still to be chosen.
            EXPECT_TRUE(readOtherwise.count(name)) << "no decision for this file";
            EXPECT_EQ(failureOf(bytes), std::nullopt);
        }
    }
}

TEST(BmpSuite, ShortFileKeepsItsRowsAndLeavesTheRestAtIndexZero) {
    REQUIRE_TESTDATA();
    const Raster raster = formats::bmp::readBmpFile((suiteDir() / "b/shortfile.bmp").string());
    const test_support::PngImage reference = test_support::readPng(suiteDir() / "reference/pal1.png");
    // 273 bytes: 62 of headers, then 211 of 16-byte rows: 13 whole rows and 3 bytes.
    const int wholeRows = (273 - 62) / 16;
    // Pixels with no data read as index 0, so their expected colour is whatever the file's first
    // table entry holds, which need not be black.
    const Color indexZero = raster.layout().colorTable.at(0);
    expectPixels(raster, 127, 64, [&](int x, int y) {
        // Rows are stored bottom first, so the data that is present covers the lower part of the
        // picture.
        const int fileRow = 63 - y;
        // 13 rows of 16 bytes use 208 of the 211 bytes. The 3 left over hold 24 one-bit pixels of
        // file row 13, which is y = 50; from x = 24 on that row, and in the rows above it, nothing
        // is present.
        const bool present = fileRow < wholeRows || (fileRow == wholeRows && x < 3 * 8);
        const std::uint8_t* p = reference.pixel(x, y);
        return present ? platform::rgb(p[0], p[1], p[2]) : indexZero;
    });
}

TEST(BmpSuite, IndicesBeyondTheColourTableReadBlack) {
    REQUIRE_TESTDATA();
    const Bytes bytes = test_support::readBytes(suiteDir() / "b/pal8badindex.bmp");
    const Raster raster = formats::bmp::decodeBmp(bytes);
    // Asserted because the expectation below uses 101 as the limit for looking up the table.
    ASSERT_EQ(raster.layout().colorTable.size(), 101u);
    // Reads the low two bytes of the pixel offset field, which is enough while the headers and
    // colour table stay below 64 KiB.
    const std::size_t offset = bytes[10] | (bytes[11] << 8);
    int beyond = 0;
    expectPixels(raster, 127, 64, [&](int x, int y) {
        // Takes the raw index straight from the file, independently of the decoder. 128 is the row
        // size of 127 one-byte pixels after padding to a multiple of 4.
        const std::uint8_t index = bytes[offset + static_cast<std::size_t>(63 - y) * 128 + static_cast<std::size_t>(x)];
        if (index >= 101) ++beyond;
        return index < 101 ? raster.layout().colorTable[index] : platform::kBlack;
    });
    // Guards against an empty proof: without an index past the table, the comparison would pass
    // without testing the rule.
    EXPECT_GT(beyond, 0);
}

// ---------------------------------------------------------------------------------------
// Uncompressed layouts against the per-pixel reference.

struct LayoutCase {
    std::uint32_t bitCount;
    std::uint32_t headerSize;
    std::optional<ChannelMasks> masks;  // with compression 3
};

TEST(BmpReader, UncompressedLayoutsMatchThePerPixelReference) {
    // Cases without masks use the default layout of their depth. Those with masks cover fields of
    // unequal width, channels in unusual order, empty channels and, in the last one, channels that
    // overlap.
    const LayoutCase cases[] = {
        {1, 40, {}},
        {4, 40, {}},
        {8, 40, {}},
        {1, 12, {}},
        {4, 12, {}},
        {8, 12, {}},
        {24, 12, {}},
        {8, 108, {}},
        {8, 124, {}},
        {16, 40, {}},
        {24, 40, {}},
        {32, 40, {}},
        {24, 56, {}},
        {32, 64, {}},
        {16, 40, platform::kMasks565},
        {16, 52, platform::kMasks565},
        {16, 108, ChannelMasks{0x000Fu, 0x00F0u, 0x0F00u}},             // 4-4-4 in an unusual order
        {16, 124, ChannelMasks{0xFF00u, 0x00F0u, 0x0000u}},             // empty blue reads 0
        {16, 40, ChannelMasks{0x0007u, 0x01F8u, 0xFE00u}},              // 3-6-7
        {32, 40, ChannelMasks{0x3FF00000u, 0x000FFC00u, 0x000003FFu}},  // 10-10-10
        {32, 56, ChannelMasks{0x000000FFu, 0x0000FF00u, 0xFF000000u}},
        {32, 124, ChannelMasks{0xFFFFFFFFu, 0x00000000u, 0x00000001u}},
    };
    // A fixed seed gives the same pixels on each run, so a failure can be repeated. The generator
    // runs on across cases, so adding or moving a case changes the data of the later ones.
    std::mt19937 random(7);
    for (const LayoutCase& c : cases) {
        for (const bool topDown : {false, true}) {
            if (topDown && c.headerSize == 12) continue;  // 16-bit unsigned height
            // The widths fall on both sides of byte and 4-byte boundaries. At 1 bit, width 8 fills
            // a byte exactly, 9 needs one bit of the next and 257 one bit past a whole number of
            // 32-bit units.
            for (const int width : {1, 2, 3, 5, 7, 8, 9, 13, 16, 31, 257}) {
                SCOPED_TRACE(::testing::Message() << c.bitCount << " bits, header " << c.headerSize << ", width " << width
                                                  << (topDown ? ", top-down" : ""));
                const int height = 3;
                std::vector<std::uint32_t> values(static_cast<std::size_t>(width * height));
                for (auto& v : values) v = static_cast<std::uint32_t>(random());
                // Zero for the direct colour depths, which turns off the reduction below and
                // leaves the palette empty.
                const int indexCount = c.bitCount <= 8 ? (1 << c.bitCount) : 0;
                // Keeps indices inside the palette, because the expectation looks them up without
                // a bounds check. Direct colours keep all 32 random bits, so bits the file cannot
                // store must be masked off again when comparing.
                for (auto& v : values)
                    if (indexCount) v %= static_cast<std::uint32_t>(indexCount);
                const auto value = [&](int x, int y) { return values[static_cast<std::size_t>(y * width + x)]; };
                BmpFile file;
                file.headerSize = c.headerSize;
                file.width = width;
                // A negative height marks a top-down file; the decoded raster must still report
                // the positive height.
                file.height = topDown ? -height : height;
                file.bitCount = c.bitCount;
                if (c.masks) {
                    file.compression = 3;
                    file.masks = c.masks;
                }
                file.palette = greyPalette(indexCount);
                file.pixels = packRows(width, height, static_cast<int>(c.bitCount), topDown, value);
                const Raster raster = formats::bmp::decodeBmp(file.bytes());
                // The fallback is what the decoder has to assume when the file carries no masks.
                // It has an effect only at 16 and 32 bits.
                const ChannelMasks masks = c.masks.value_or(c.bitCount == 16 ? platform::kMasks555 : platform::kMasks888);
                expectPixels(raster, width, height, [&](int x, int y) -> Color {
                    const std::uint32_t v = value(x, y);
                    if (c.bitCount <= 8) return file.palette[v];
                    // Three bytes are stored for each pixel, so the top byte of the random value
                    // never reached the file.
                    if (c.bitCount == 24) return v & 0xFFFFFFu;
                    // packRows wrote only the low 16 bits of a 16-bit pixel, so the expectation
                    // has to drop the upper half before applying the masks.
                    return maskedColor(c.bitCount == 16 ? (v & 0xFFFFu) : v, masks);
                });
            }
        }
    }
}

TEST(BmpReader, KeepsTheFileLayout) {
    BmpFile file;
    file.bitCount = 16;
    // Two rows of two 16-bit pixels make 4 bytes each, 8 in all, with no padding.
    file.pixels.assign(8, 0);
    EXPECT_EQ(formats::bmp::decodeBmp(file.bytes()).layout(), platform::PixelLayout::masked16(platform::kMasks555));
    file.compression = 3;
    file.masks = platform::kMasks565;
    EXPECT_EQ(formats::bmp::decodeBmp(file.bytes()).layout(), platform::PixelLayout::masked16(platform::kMasks565));
    // Starts afresh, so that the compression and masks of the previous step do not carry over.
    file = BmpFile{};
    file.bitCount = 32;
    file.pixels.assign(16, 0);
    EXPECT_EQ(formats::bmp::decodeBmp(file.bytes()).layout(), platform::PixelLayout::masked32(platform::kMasks888));
    // A long header with masks but no bit-field compression: the masks are not used.
    file.headerSize = 108;
    // Red is put in the low byte, so the decoder would produce a visibly different layout if it
    // took these masks into account.
    file.masks = ChannelMasks{0xFFu, 0xFF00u, 0xFF0000u};
    EXPECT_EQ(formats::bmp::decodeBmp(file.bytes()).layout(), platform::PixelLayout::masked32(platform::kMasks888));
    file = BmpFile{};
    file.pixels.assign(16, 0);
    EXPECT_EQ(formats::bmp::decodeBmp(file.bytes()).layout(), platform::PixelLayout::rgb24());
    file = BmpFile{};
    file.bitCount = 4;
    file.colorsUsed = 3;
    file.palette = greyPalette(3);
    file.pixels.assign(8, 0);
    // Three declared colours give a table of three, although 4 bits could address 16.
    EXPECT_EQ(formats::bmp::decodeBmp(file.bytes()).layout(), platform::PixelLayout::indexed(4, greyPalette(3)));
}

TEST(BmpReader, ColourTableCounts) {
    BmpFile file;
    file.bitCount = 8;
    // Two rows of two indices, each padded to 4 bytes. The pixels are irrelevant here; only the
    // table is compared.
    file.pixels.assign(8, 0);
    // More entries than 8 bits can address: read past, the first 256 kept.
    file.colorsUsed = 300;
    file.palette = greyPalette(300);
    EXPECT_EQ(formats::bmp::decodeBmp(file.bytes()).layout().colorTable, greyPalette(256));
    // A table in a 24-bit file is skipped; the pixels follow it.
    file = BmpFile{};
    file.colorsUsed = 5;
    file.palette = greyPalette(5);
    // The five entries take 20 bytes in front of this data. Pixels with distinct values in x and y
    // show that reading starts after them and that the rows are in the right order.
    file.pixels = packRows(2, 2, 24, false, [](int x, int y) { return platform::rgb(x * 100, y * 100, 7); });
    const Raster raster = formats::bmp::decodeBmp(file.bytes());
    EXPECT_TRUE(raster.layout().colorTable.empty());
    EXPECT_EQ(raster.pixel(1, 1), platform::rgb(100, 100, 7));
    // An OS/2 file whose pixel offset leaves room for fewer than 2^bits entries.
    file = BmpFile{};
    file.headerSize = 12;
    file.bitCount = 8;
    // After 14 + 12 bytes of headers, ten entries of 3 bytes end at 56, where the pixel offset
    // points. The table length follows from that gap: (56 - 26) / 3 = 10.
    file.palette = greyPalette(10);
    file.pixels = {9, 3, 0, 0, 4, 200, 0, 0};
    const Raster os2 = formats::bmp::decodeBmp(file.bytes());
    EXPECT_EQ(os2.layout().colorTable, greyPalette(10));
    // The first stored row is the bottom one, so index 9 belongs to y = 1 and is the last entry
    // the table has.
    EXPECT_EQ(os2.pixel(0, 1), greyPalette(10)[9]);
    EXPECT_EQ(os2.pixel(1, 0), platform::kBlack);  // index 200
}

TEST(BmpReader, PixelDataStartsAtTheDeclaredOffset) {
    BmpFile file;
    // Four filler bytes, then two rows of 6 colour bytes and 2 of padding. Starting at the wrong
    // place would bring 0xEE into the first pixel.
    file.pixels = {0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    file.dataOffset = 54 + 4;
    const Raster raster = formats::bmp::decodeBmp(file.bytes());
    // The bottom-left pixel has the bytes 1, 2, 3, which are blue, green, red.
    EXPECT_EQ(raster.pixel(0, 1), platform::rgb(3, 2, 1));
    EXPECT_EQ(raster.pixel(1, 0), platform::rgb(12, 11, 10));
    // 0 means right after the headers.
    file.pixels.erase(file.pixels.begin(), file.pixels.begin() + 4);
    // Writes a literal zero into the field, which is not the same as leaving dataOffset unset.
    file.dataOffset = 0;
    EXPECT_EQ(formats::bmp::decodeBmp(file.bytes()).pixel(1, 0), platform::rgb(12, 11, 10));
}

// Cutting the pixel data anywhere reads what is there and leaves the rest as zero bytes.
TEST(BmpReader, ShortPixelDataIsReadAsFarAsItGoes) {
    for (const std::uint32_t bitCount : {1u, 4u, 8u, 16u, 24u, 32u}) {
        for (const bool topDown : {false, true}) {
            const int width = 5;
            const int height = 4;
            BmpFile file;
            file.width = width;
            file.height = topDown ? -height : height;
            file.bitCount = bitCount;
            file.palette = greyPalette(bitCount <= 8 ? 1 << bitCount : 0);
            // Seeded by depth, so the top-down and the bottom-up file of one depth draw the same
            // sequence.
            std::mt19937 random(bitCount);
            // The mask keeps the low bitCount bits: at 4 bits it is 16 - 1 = 15. At 32 bits a
            // shift by 32 would be undefined, so 0 - 1 is used instead, which wraps to all ones.
            file.pixels = packRows(width, height, static_cast<int>(bitCount), topDown, [&](int, int) {
                return static_cast<std::uint32_t>(random()) & ((bitCount < 32 ? (1u << bitCount) : 0u) - 1u);
            });
            const Bytes full = file.bytes();
            // The pixels are the last thing in the file, so this is the length of everything
            // before them. Cutting further back would remove headers or table, which is a
            // different failure.
            const std::size_t dataStart = full.size() - file.pixels.size();
            // Runs from no pixel data at all up to and including the complete file, one byte at a
            // time, so cuts fall inside pixels and inside padding too.
            for (std::size_t cut = dataStart; cut <= full.size(); ++cut) {
                SCOPED_TRACE(::testing::Message() << bitCount << " bits, " << cut - dataStart << " data bytes");
                // Keeps the full length and clears what lies past the cut. Decoding it gives the
                // expected picture, so this test shows that missing data equals zero bytes; the
                // correctness of the pixels themselves is left to the layout test.
                Bytes zeroed = full;
                std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(cut), zeroed.end(), 0);
                const Raster expected = formats::bmp::decodeBmp(zeroed);
                const Raster raster =
                    formats::bmp::decodeBmp(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
                expectPixels(raster, width, height, [&](int x, int y) { return expected.pixel(x, y); });
            }
        }
    }
}

// A declared size the data does not fill is given (the memory is mapped lazily, so the
// untouched rows cost no memory) and read as far as the data goes.
TEST(BmpReader, LargeDeclaredPictureWithLittleData) {
    BmpFile file;
    // A row takes 90000 bytes, so the whole picture declares 2.7 billion, more than a signed
    // 32-bit integer can hold.
    file.width = 30000;
    file.height = 30000;
    // 100 bytes are 33 whole pixels and one byte more. Byte 98 is 32 * 3 + 2, the red of x = 32,
    // and byte 99 is the blue of x = 33.
    file.pixels.assign(100, 0);
    file.pixels[0] = 10;   // blue of the bottom-left pixel
    file.pixels[98] = 20;  // red of the 33rd pixel
    file.pixels[99] = 30;  // the 34th pixel: blue 30, the rest of it missing
    const Raster raster = formats::bmp::decodeBmp(file.bytes());
    ASSERT_EQ(raster.width(), 30000);
    ASSERT_EQ(raster.height(), 30000);
    EXPECT_EQ(raster.pixel(0, 29999), platform::rgb(0, 0, 10));
    EXPECT_EQ(raster.pixel(32, 29999), platform::rgb(20, 0, 0));
    // A pixel cut in its middle keeps the channel that was read, and the missing ones are zero.
    EXPECT_EQ(raster.pixel(33, 29999), platform::rgb(0, 0, 30));
    EXPECT_EQ(raster.pixel(34, 29999), platform::kBlack);
    EXPECT_EQ(raster.pixel(29999, 0), platform::kBlack);
}

TEST(BmpReader, EmptyFileIsARasterWithoutPicture) {
    // Zero bytes count as a picture that is not there and not as a failure, whereas a single byte
    // is refused as a read error in the header table below.
    const Raster raster = formats::bmp::decodeBmp({});
    EXPECT_TRUE(raster.empty());
    EXPECT_EQ(raster.width(), 0);
    EXPECT_EQ(raster.height(), 0);
}

// ---------------------------------------------------------------------------------------
// Refusals of a 54-byte header, each at its limit and one past it.

Bytes plain54() {
    BmpFile file;
    // Any content will do, since the refusal tests look only at whether decoding succeeds and with
    // which message.
    file.pixels.assign(16, 0x40);
    return file.bytes();  // 2 x 2, 24 bits: 54 bytes of headers and 16 of pixels
}

// One alteration of the bytes from plain54 and the outcome it must have. Each alteration works on
// a fresh copy, so the rows do not affect each other.
struct Refusal {
    const char* what;
    std::function<void(Bytes&)> change;
    std::optional<std::string> message;  // nothing: decoded
};

TEST(BmpReader, RefusalsOfTheHeader) {
    // The helpers return closures that are called after the helpers have returned, so the offset
    // and value are captured by copy.
    const auto cut = [](std::size_t n) { return [n](Bytes& b) { b.resize(n); }; };
    const auto field16 = [](std::size_t at, std::uint32_t v) { return [at, v](Bytes& b) { set16(b, at, v); }; };
    const auto field32 = [](std::size_t at, std::uint32_t v) { return [at, v](Bytes& b) { set32(b, at, v); }; };
    // The patched offsets are 10 for the pixel offset, 14 for the header size, 18 and 22 for width
    // and height, 26 for planes, 28 for bits, 30 for compression and 46 for colours used. Height
    // -1 is a valid top-down picture of one row, while INT_MIN is refused, having no positive
    // counterpart in an int.
    const Refusal refusals[] = {
        {"unchanged", [](Bytes&) {}, std::nullopt},
        {"1 byte", cut(1), kStreamReadError},
        {"file header less 1 byte", cut(13), kStreamReadError},
        {"file header only", cut(14), kStreamReadError},
        {"information header less 1 byte", cut(53), kStreamReadError},
        {"headers only", cut(54), std::nullopt},
        {"not BM", [](Bytes& b) { b[1] = 'A'; }, kNotValid},
        {"BA",
         [](Bytes& b) {
             b[0] = 'B';
             b[1] = 'A';
         },
         kNotValid},
        {"not BM, short",
         [](Bytes& b) {
             // Ends right after the file header. With a good signature that length gives a read
             // error, so the message here shows that the signature is judged before the next
             // header is read.
             b.resize(14);
             b[0] = 'X';
         },
         kNotValid},
        {"header size 11", field32(14, 11), kNotValid},
        {"header size 13", field32(14, 13), kNotValid},
        {"header size 39", field32(14, 39), kNotValid},
        {"header size 41",
         [](Bytes& b) {
             set32(b, 14, 41);
             // The header now ends at 14 + 41 = 55, so the pixel offset has to move along; left at
             // 54 it would point into the header, which the next row shows being refused.
             set32(b, 10, 55);
         },
         std::nullopt},
        {"header size 41, pixel offset inside it", field32(14, 41), kNotValid},
        {"header size 56, to the end of the file",
         [](Bytes& b) {
             // 14 + 56 = 70 is exactly the length of the file, so the header swallows the former
             // pixels and no data is left, which still decodes.
             set32(b, 14, 56);
             set32(b, 10, 0);
         },
         std::nullopt},
        {"header size 57, one past the end",
         [](Bytes& b) {
             // The header would end at 71 in a file of 70 bytes.
             set32(b, 14, 57);
             set32(b, 10, 0);
         },
         kStreamReadError},
        {"header size 0xFFFFFFFF", field32(14, 0xFFFFFFFFu), kStreamReadError},
        {"planes 0", field16(26, 0), kNotValid},
        {"planes 2", field16(26, 2), kNotValid},
        {"bits 0", field16(28, 0), kNotValid},
        {"bits 2", field16(28, 2), kNotValid},
        {"bits 23", field16(28, 23), kNotValid},
        {"bits 25", field16(28, 25), kNotValid},
        {"bits 33", field16(28, 33), kNotValid},
        {"bits 64", field16(28, 64), kNotValid},
        {"compression RLE8 at 24 bits", field32(30, 1), kNotValid},
        {"compression RLE4 at 24 bits", field32(30, 2), kNotValid},
        {"compression bit fields at 24 bits", field32(30, 3), kNotValid},
        {"compression JPEG", field32(30, 4), kNotValid},
        {"compression PNG", field32(30, 5), kNotValid},
        {"compression alpha bit fields", field32(30, 6), kNotValid},
        {"width 0", field32(18, 0), kNotValid},
        {"width 1", field32(18, 1), std::nullopt},
        {"width -1", field32(18, 0xFFFFFFFFu), kNotValid},
        {"width INT_MIN", field32(18, 0x80000000u), kNotValid},
        {"height 0", field32(22, 0), kNotValid},
        {"height -1", field32(22, 0xFFFFFFFFu), std::nullopt},
        {"height INT_MIN", field32(22, 0x80000000u), kNotValid},
        {"size beyond the machine",
         [](Bytes& b) {
             set32(b, 18, 0x7FFFFFFFu);
             set32(b, 22, 0x7FFFFFFFu);
         },
         outOfMemoryMessage()},
        {"reallybig's size",
         [](Bytes& b) {
             // At 24 bits a row takes 9,000,000 bytes, and two million rows make 18 terabytes.
             set32(b, 18, 3000000);
             set32(b, 22, 2000000);
         },
         outOfMemoryMessage()},
        {"colours used, file holds them",
         [](Bytes& b) {
             set32(b, 46, 4);
             // Four entries of 4 bytes end at 70, the length plain54 already has. Spelling it out
             // shows the limit that the next row falls short of by one byte.
             b.resize(54 + 16);
         },
         std::nullopt},
        {"colours used, one byte short",
         [](Bytes& b) {
             set32(b, 46, 4);
             b.resize(54 + 15);
         },
         kStreamReadError},
        {"colours used 0xFFFFFFFF", field32(46, 0xFFFFFFFFu), kStreamReadError},
        {"pixel offset 0", field32(10, 0), std::nullopt},
        {"pixel offset 53, inside the header", field32(10, 53), kNotValid},
        {"pixel offset 54", field32(10, 54), std::nullopt},
        {"pixel offset past the end", field32(10, 0xFFFFFFFFu), std::nullopt},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        Bytes bytes = plain54();
        refusal.change(bytes);
        EXPECT_EQ(failureOf(bytes), refusal.message);
    }
}

TEST(BmpReader, RefusalsOfMasksAndColourTables) {
    BmpFile bitfields;
    bitfields.bitCount = 16;
    bitfields.compression = 3;
    bitfields.masks = platform::kMasks565;
    bitfields.pixels.assign(8, 0);
    // The file header, the 40-byte header and three 4-byte masks end at 66, and 8 bytes of pixels
    // follow.
    const Bytes masks = bitfields.bytes();
    EXPECT_EQ(failureOf(masks), std::nullopt);
    // All three masks and no pixels: this decodes, because only missing header data is an error.
    EXPECT_EQ(failureOf(Bytes(masks.begin(), masks.begin() + 66)), std::nullopt);
    // The last byte of the third mask is missing.
    EXPECT_EQ(failureOf(Bytes(masks.begin(), masks.begin() + 65)), kStreamReadError);
    EXPECT_EQ(failureOf(Bytes(masks.begin(), masks.begin() + 54)), kStreamReadError);

    // A mask may be empty or wide, but its bits must lie within the pixel's 16 and be unbroken:
    // 0x10000 is one bit too high, 0x0015 has gaps and 0x8001 has only its two ends.
    const std::pair<ChannelMasks, std::optional<std::string>> maskCases[] = {
        {{0xFFFFu, 0, 0}, std::nullopt},
        {{0x1FFFFu, 0, 0}, kNotValid},
        {{0x10000u, 0, 0}, kNotValid},
        {{0, 0, 0}, std::nullopt},
        {{0xF800u, 0x07E0u, 0x0015u}, kNotValid},
        {{0x8001u, 0, 0}, kNotValid},
    };
    for (const auto& [mask, message] : maskCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << mask.red << " " << mask.green << " " << mask.blue);
        bitfields.masks = mask;
        EXPECT_EQ(failureOf(bitfields.bytes()), message);
    }
    BmpFile wide = bitfields;
    wide.bitCount = 32;
    // Red and green share bit 16. Each mask is unbroken and fits into 32 bits, so the overlap
    // alone is no reason for refusal.
    wide.masks = ChannelMasks{0xFFFF0000u, 0x10000u, 0xFFFFu};
    wide.pixels.assign(16, 0);
    EXPECT_EQ(failureOf(wide.bytes()), std::nullopt);
    wide.masks = ChannelMasks{0xFF00FF00u, 0, 0};
    EXPECT_EQ(failureOf(wide.bytes()), kNotValid);
    // The OS/2 2.x header's compression 3 is Huffman coding.
    bitfields.headerSize = 64;
    // The loop left the refused mask 0x8001 behind. With good masks put back, the header form is
    // the only thing that can cause the refusal.
    bitfields.masks = platform::kMasks565;
    EXPECT_EQ(failureOf(bitfields.bytes()), kNotValid);

    // A full 8-bit colour table has 256 entries of 4 bytes, or of 3 after an OS/2 header.
    for (const std::uint32_t headerSize : {40u, 12u}) {
        SCOPED_TRACE(headerSize);
        BmpFile indexed;
        indexed.headerSize = headerSize;
        indexed.bitCount = 8;
        indexed.palette = greyPalette(256);
        // No pixels are added, so the file ends with its colour table and removing one byte cuts
        // into the last entry.
        const Bytes full = indexed.bytes();
        EXPECT_EQ(failureOf(full), std::nullopt);
        EXPECT_EQ(failureOf(Bytes(full.begin(), full.end() - 1)), kStreamReadError);
    }
}

// ---------------------------------------------------------------------------------------
// Run-length encoded files.

BmpFile runLengthFile(std::uint32_t bitCount, int width, int height, Bytes stream) {
    BmpFile file;
    file.bitCount = bitCount;
    // Compression 1 is the 8-bit run-length form and 2 the 4-bit one.
    file.compression = bitCount == 8 ? 1 : 2;
    file.width = width;
    file.height = height;
    // Both depths get 16 colours, so that one hexadecimal digit can name each index in the
    // expected rows.
    file.colorsUsed = 16;
    file.palette = greyPalette(16);
    file.pixels = std::move(stream);
    return file;
}

// Rows top first, one hexadecimal digit an index.
void expectIndices(const Raster& raster, const std::vector<std::string>& rows) {
    // The expected size is taken from the strings: their number is the height and the length of
    // the first one the width.
    expectPixels(raster, static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()), [&](int x, int y) {
        const char digit = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        // Accepts lower-case digits only: 'c' gives 12.
        const int index = digit <= '9' ? digit - '0' : digit - 'a' + 10;
        // Compares colours and not raw indices, because the raster is read through its colour
        // table.
        return raster.layout().colorTable.at(static_cast<std::size_t>(index));
    });
}

TEST(BmpReader, RunLength8Codes) {
    // The cursor starts at the bottom left. The first run leaves it at column 2, the delta moves
    // it to column 3 of the middle row, and the end of line to column 0 of the top row. There the
    // absolute run fills columns 0 to 2, the second delta skips to column 5 and the last run
    // writes the 9.
    const Bytes stream = {
        0x02, 0x07,                          // run: 7 7
        0x00, 0x02, 0x01, 0x01,              // delta right 1, up 1: column 3 of the next row
        0x01, 0x05,                          // run: 5
        0x00, 0x00,                          // end of line: the top row
        0x00, 0x03, 0x01, 0x02, 0x03, 0x00,  // absolute run of 3, padded to 4 bytes
        0x00, 0x02, 0x02, 0x00,              // delta right 2
        0x01, 0x09,                          // run: 9
        0x00, 0x01,                          // end of bitmap
        0x05, 0x05,                          // after the end: ignored
    };
    const Raster raster = formats::bmp::decodeBmp(runLengthFile(8, 6, 3, stream).bytes());
    EXPECT_EQ(raster.format(), PixelFormat::Indexed8);
    // Pixels that a delta or an end of line passes over stay at index 0.
    expectIndices(raster, {"123009", "000500", "770000"});
}

TEST(BmpReader, RunLength4Codes) {
    // Counts are in pixels, not bytes. Absolute data is padded to an even number of bytes: 3
    // nibbles fill 2 bytes and need no pad, 5 nibbles fill 3 and need one. The unused low nibble
    // of the last data byte is not drawn.
    const Bytes stream = {
        0x05, 0x12,                          // run alternating nibbles: 1 2 1 2 1
        0x00, 0x00,                          // end of line
        0x00, 0x03, 0x34, 0x50,              // absolute run of 3 nibbles: 2 bytes, no pad
        0x02, 0xab,                          // run: a b
        0x00, 0x00,                          // end of line
        0x00, 0x05, 0xcd, 0xef, 0x10, 0x00,  // absolute run of 5 nibbles: 3 bytes and a pad
        0x00, 0x01,
    };
    const Raster raster = formats::bmp::decodeBmp(runLengthFile(4, 5, 3, stream).bytes());
    EXPECT_EQ(raster.format(), PixelFormat::Indexed4);
    expectIndices(raster, {"cdef1", "345ab", "12121"});
}

TEST(BmpReader, RunLengthStreamCutShortIsReadAsFarAsItGoes) {
    // No end of bitmap; an absolute run cut in its middle; a delta cut in its middle.
    expectIndices(formats::bmp::decodeBmp(runLengthFile(8, 4, 2, {0x02, 0x03}).bytes()), {"0000", "3300"});
    // The run announces four pixels and two are there: those two are drawn and the rest stay at
    // index 0.
    expectIndices(formats::bmp::decodeBmp(runLengthFile(8, 4, 2, {0x00, 0x04, 0x05, 0x06}).bytes()), {"0000", "5600"});
    // Four nibbles would take two bytes. The single byte present still gives both of its pixels.
    expectIndices(formats::bmp::decodeBmp(runLengthFile(4, 4, 2, {0x00, 0x04, 0x56}).bytes()), {"0000", "5600"});
    // The delta has its right step but no up step, so decoding stops with what was drawn before
    // it.
    expectIndices(formats::bmp::decodeBmp(runLengthFile(8, 4, 2, {0x01, 0x02, 0x00, 0x02, 0x01}).bytes()), {"0000", "2000"});
    expectIndices(formats::bmp::decodeBmp(runLengthFile(8, 4, 2, {0x01, 0x02, 0x00}).bytes()), {"0000", "2000"});
    // With no stream at all, the picture is complete and entirely index 0.
    expectIndices(formats::bmp::decodeBmp(runLengthFile(8, 4, 2, {}).bytes()), {"0000", "0000"});
}

TEST(BmpReader, RunLengthLimits) {
    // The cursor may rest just past the last column or row, and only drawing there is refused. In
    // a picture 4 wide and 2 high, a delta to column 4 or row 2 passes and one to column 5 or row
    // 3 does not. Ends of line are looser: three of them pass the top and are accepted, as long as
    // no run follows.
    const std::pair<const char*, std::pair<BmpFile, std::optional<std::string>>> cases[] = {
        {"run to the row end", {runLengthFile(8, 4, 2, {0x04, 0x01}), std::nullopt}},
        {"run one past the row end", {runLengthFile(8, 4, 2, {0x05, 0x01}), kNotValid}},
        {"second run past the row end", {runLengthFile(8, 4, 2, {0x02, 0x01, 0x03, 0x01}), kNotValid}},
        {"RLE4 run to an odd row end", {runLengthFile(4, 5, 2, {0x05, 0x11}), std::nullopt}},
        {"RLE4 run one past an odd row end", {runLengthFile(4, 5, 2, {0x06, 0x11}), kNotValid}},
        {"absolute run to the row end", {runLengthFile(8, 4, 2, {0x00, 0x04, 1, 2, 3, 4}), std::nullopt}},
        {"absolute run one past", {runLengthFile(8, 3, 2, {0x00, 0x04, 1, 2, 3, 4}), kNotValid}},
        {"RLE4 absolute run one past", {runLengthFile(4, 3, 2, {0x00, 0x04, 0x12, 0x34}), kNotValid}},
        {"delta to the right edge", {runLengthFile(8, 4, 2, {0x00, 0x02, 0x04, 0x00, 0x00, 0x01}), std::nullopt}},
        {"delta past the right edge", {runLengthFile(8, 4, 2, {0x00, 0x02, 0x05, 0x00}), kNotValid}},
        {"delta to the right edge, then a pixel", {runLengthFile(8, 4, 2, {0x00, 0x02, 0x04, 0x00, 0x01, 0x01}), kNotValid}},
        {"delta to just above the top", {runLengthFile(8, 4, 2, {0x00, 0x02, 0x00, 0x02, 0x00, 0x01}), std::nullopt}},
        {"delta past the top", {runLengthFile(8, 4, 2, {0x00, 0x02, 0x00, 0x03}), kNotValid}},
        {"ends of line past the top", {runLengthFile(8, 4, 2, {0, 0, 0, 0, 0, 0, 0, 1}), std::nullopt}},
        {"a run above the top", {runLengthFile(8, 4, 2, {0, 0, 0, 0, 0x01, 0x01}), kNotValid}},
        {"an absolute run above the top", {runLengthFile(8, 4, 2, {0, 0, 0, 0, 0x00, 0x03, 1, 1, 1, 0}), kNotValid}},
    };
    for (const auto& [what, c] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(failureOf(c.first.bytes()), c.second);
    }
    // The stream holds nothing but a valid end of bitmap, so the negative height is what gets the
    // file refused.
    BmpFile topDown = runLengthFile(8, 4, -2, {0x00, 0x01});
    EXPECT_EQ(failureOf(topDown.bytes()), kNotValid);
}

// ---------------------------------------------------------------------------------------
// Files on disk.

TEST(BmpReader, MissingFileNamesItsFullPath) {
    test_support::TempDir dir;
    // Declared after the directory and therefore destroyed before it, so the working directory
    // guard is gone by the time the temporary directory is cleaned up.
    test_support::ScopedWorkingDirectory cwd(dir.path());
    try {
        formats::bmp::readBmpFile("missing.bmp");
        // Reached only if opening succeeds. Without it, a call that did not throw would let the
        // test pass.
        FAIL() << "no failure";
    } catch (const platform::Error& error) {
        // Asks for the current directory again instead of using dir.path(), because the two
        // spellings can differ when the temporary path contains a symbolic link.
        const std::string expected = "Cannot open file \"" + std::filesystem::current_path().string() + "/missing.bmp\". " +
                                     platform::systemErrorText(ENOENT);
        EXPECT_EQ(error.message(), expected);
    }
}

// tests/data/bmp: corrupt files named for their defect, with their expected message in
// expected.tsv. Every file there has a row.
TEST(BmpReader, CorruptFilesGiveTheirMessages) {
    const std::filesystem::path dir = test_support::sourceDir() / "tests/data/bmp";
    std::ifstream table(dir / "expected.tsv");
    // Stops here when the table cannot be opened, since the loop below would otherwise read no
    // lines.
    ASSERT_TRUE(table) << "expected.tsv missing";
    std::set<std::string> listed;
    std::string line;
    while (std::getline(table, line)) {
        // Blank lines and lines starting with # are not rows of the table.
        if (line.empty() || line[0] == '#') continue;
        // A row is a file name, a tab and the message. Only the first tab separates, so a later
        // one would belong to the message.
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string name = line.substr(0, tab);
        std::string message = line.substr(tab + 1);
        // A message can span lines, but a row cannot, so the table writes a line break as a
        // backslash and an n. Each pass turns one such pair into a real line break until none is
        // left.
        for (std::size_t at; (at = message.find("\\n")) != std::string::npos;) message.replace(at, 2, "\n");
        SCOPED_TRACE(name);
        listed.insert(name);
        std::optional<std::string> failure;
        try {
            // Goes through readBmpFile, so these samples also exercise reading from disk, unlike
            // the refusals built in memory.
            formats::bmp::readBmpFile((dir / name).string());
        } catch (const platform::Error& error) {
            failure = error.message();
        }
        // This text in the message column marks a file that must decode in spite of its defect; no
        // error text is expected then.
        if (message == "(decodes)")
            EXPECT_EQ(failure, std::nullopt);
        else
            EXPECT_EQ(failure, message);
    }
    // A floor on the number of distinct names, so that a table that was emptied or cut short does
    // not pass unnoticed.
    EXPECT_GE(listed.size(), 30u);
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // The directory also holds the table itself, so only files with the .bmp extension need a
        // row.
        if (entry.path().extension() == ".bmp") {
            EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path() << " has no row in expected.tsv";
        }
    }
}

}  // namespace
