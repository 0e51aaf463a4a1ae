// Opening metafiles: which form a file is, its nominal size and size in pixels, refusals.

#include <gtest/gtest.h>

#include <functional>

#include "platform/error.h"
#include "formats/metafile/metafile.h"
#include "tests/formats/metafile/metafile_builder.h"

namespace {

using formats::metafile::Metafile;
using formats::metafile::MetafileKind;
using metafile_test::EmfBuilder;
using metafile_test::WmfBuilder;

// Runs the whole open on the given bytes and turns the outcome into a string, so that tests can
// compare refusals and successes alike. Only platform::Error is caught; an exception of another
// type leaves the function and fails the calling test.
std::string openError(std::vector<std::uint8_t> bytes) {
    try {
        Metafile metafile(std::move(bytes));
    } catch (const platform::Error& error) {
        return error.message();
    }
    // Reached only when the constructor did not throw.
    return "(opened)";
}

// The frame is in hundredths of a millimetre, hence the 100 in the divisor: 630 * 1000 / (100 *
// 100) = 63 pixels. The nominal size is the frame's own extent, whatever the device.
TEST(MetafileOpen, EnhancedSizeFollowsFrameAndReferenceDevice) {
    struct Case {
        std::int32_t frameRight, frameBottom;
        std::int32_t px, py, mmx, mmy;
        std::int32_t width, height;
    };
    // Width = frame width x device pixels / (100 x device millimetres), rounded to nearest.
    const Case cases[] = {
        {630, 630, 1000, 1000, 100, 100, 63, 63},
        {2540, 1270, 1920, 1080, 508, 286, 96, 48},  // 2540*1920/50800 = 96; 1270*1080/28600 = 47.96
        {105, 104, 1000, 1000, 100, 100, 11, 10},    // 10.5 rounds up, 10.4 down
        {1000, 1000, 1024, 768, 320, 240, 32, 32},
    };
    for (const Case& c : cases) {
        Metafile metafile(EmfBuilder(c.frameRight, c.frameBottom).device(c.px, c.py, c.mmx, c.mmy).bytes());
        EXPECT_EQ(metafile.info().kind, MetafileKind::Enhanced);
        EXPECT_EQ(metafile.info().nominalWidth, c.frameRight);
        EXPECT_EQ(metafile.info().nominalHeight, c.frameBottom);
        EXPECT_EQ(metafile.info().widthPixels, c.width) << c.frameRight;
        EXPECT_EQ(metafile.info().heightPixels, c.height) << c.frameBottom;
    }
}

// The size is the difference of the edges, 500 - (-500) and 1200 - 200, both 1000. Taking the
// right and bottom edges alone would give 500 and 1200.
TEST(MetafileOpen, EnhancedFrameNeedNotStartAtZero) {
    Metafile metafile(EmfBuilder().frame(-500, 200, 500, 1200).bytes());
    EXPECT_EQ(metafile.info().nominalWidth, 1000);
    EXPECT_EQ(metafile.info().nominalHeight, 1000);
    EXPECT_EQ(metafile.info().widthPixels, 100);
}

// The nominal size is the extent * 2540 / units per inch, in hundredths of a millimetre: 200 units
// at 1000 per inch give 508.
TEST(MetafileOpen, PlaceableSizeAt96PixelsPerInch) {
    struct Case {
        std::int16_t left, top, right, bottom;
        std::uint16_t unitsPerInch;
        std::int32_t nominalWidth, nominalHeight, width, height;
    };
    const Case cases[] = {
        {0, 0, 96, 48, 96, 2540, 1270, 96, 48},
        {0, 0, 1440, 720, 1440, 2540, 1270, 96, 48},
        {-100, -50, 100, 50, 1000, 508, 254, 19, 10},  // 508*96/2540 = 19.2; 254*96/2540 = 9.6
        {0, 0, 1, 1, 3, 847, 847, 32, 32},             // 2540/3 = 846.67 rounds to 847
    };
    for (const Case& c : cases) {
        Metafile metafile(WmfBuilder(c.left, c.top, c.right, c.bottom, c.unitsPerInch).bytes());
        EXPECT_EQ(metafile.info().kind, MetafileKind::Placeable);
        EXPECT_EQ(metafile.info().nominalWidth, c.nominalWidth);
        EXPECT_EQ(metafile.info().nominalHeight, c.nominalHeight);
        EXPECT_EQ(metafile.info().widthPixels, c.width);
        EXPECT_EQ(metafile.info().heightPixels, c.height);
    }
}

// The total size stored in the header bounds the metafile, not the length of the data. Read as a
// record, the added bytes would give the size 0xEEEEEEEE, which is no multiple of 4 and runs far
// past the end.
TEST(MetafileOpen, EnhancedTrailingBytesAreNotPartOfIt) {
    std::vector<std::uint8_t> bytes = EmfBuilder().bytes();
    bytes.resize(bytes.size() + 37, 0xEE);
    EXPECT_EQ(openError(bytes), "(opened)");
}

// Each case spoils one thing in a file that otherwise opens. Data shorter than the stated total
// size gives the stream error; the other defects give the general message.
TEST(MetafileOpen, Refusals) {
    const std::vector<std::uint8_t> emf = EmfBuilder().bytes();
    const std::vector<std::uint8_t> wmf = WmfBuilder(0, 0, 100, 100, 96).bytes();
    struct Case {
        const char* defect;
        std::function<std::vector<std::uint8_t>()> make;
        const char* message;
    };
    const Case cases[] = {
        {"empty file", [] { return std::vector<std::uint8_t>{}; }, "Metafile is not valid"},
        {"enhanced shorter than its total size",
         [&] {
             // The size field at offset 48 is untouched, so it now claims four bytes more than
             // there are.
             auto b = emf;
             b.resize(b.size() - 4);
             return b;
         },
         "Stream read error"},
        {"total size claims 4 GiB",
         [&] {
             auto b = emf;
             // Still a multiple of 4, so alignment cannot be what refuses it.
             platform::storeLe32(b.data() + 48, 0xFFFFFFF0u);
             return b;
         },
         "Stream read error"},
        {"total size below the header",
         [&] {
             auto b = emf;
             // The header takes 108 bytes, so a total of 96 would end inside it.
             platform::storeLe32(b.data() + 48, 96);
             return b;
         },
         "Metafile is not valid"},
        {"header size past the total",
         [&] {
             auto b = emf;
             platform::storeLe32(b.data() + 4, 4000);
             return b;
         },
         "Metafile is not valid"},
        {"record size not a multiple of 4",
         [&] {
             auto b = emf;
             // The first record after the header starts at 108 with its type; its size follows at
             // 112.
             platform::storeLe32(b.data() + 112, 18);
             return b;
         },
         "Metafile is not valid"},
        {"record size running past the end",
         [&] {
             auto b = emf;
             // 4096 is aligned, which leaves the bounds check to refuse it.
             platform::storeLe32(b.data() + 112, 0x1000);
             return b;
         },
         "Metafile is not valid"},
        {"record size 0",
         [&] {
             auto b = emf;
             // Zero passes as a multiple of 4 and stays within the data, but a walk over the
             // records would never advance.
             platform::storeLe32(b.data() + 112, 0);
             return b;
         },
         "Metafile is not valid"},
        {"reference device of 0 millimetres",
         [&] {
             auto b = emf;
             // The device's width in millimetres is a divisor in the pixel size.
             platform::storeLe32(b.data() + 80, 0);
             return b;
         },
         "Metafile is not valid"},
        {"no object table",
         [&] {
             auto b = emf;
             // The 16-bit count of object handles; entry 0 is reserved, so a valid file has at
             // least 1.
             b[56] = 0;
             b[57] = 0;
             return b;
         },
         "Metafile is not valid"},
        // Exactly 100 bytes is too short to be an enhanced metafile, and is no placeable one.
        {"enhanced header of 100 bytes",
         [&] {
             auto b = emf;
             // Signature and total size survive the cut, yet the expected message is not the
             // stream error: the length is judged before the total size.
             b.resize(100);
             return b;
         },
         "Metafile is not valid"},
        {"signature wrong",
         [&] {
             auto b = emf;
             b[40] = 'X';
             return b;
         },
         "Metafile is not valid"},
        {"Windows metafile without placeable header", [&] { return std::vector<std::uint8_t>(wmf.begin() + 22, wmf.end()); },
         "Metafile is not valid"},
        {"placeable checksum wrong", [] { return WmfBuilder(0, 0, 100, 100, 96).bytes(false); }, "Metafile is not valid"},
        {"0 units per inch", [] { return WmfBuilder(0, 0, 100, 100, 0).bytes(); }, "Metafile is not valid"},
        {"placeable header only",
         [&] {
             auto b = wmf;
             b.resize(22);
             return b;
         },
         "Metafile is not valid"},
        {"Windows metafile header of the wrong size",
         [&] {
             auto b = wmf;
             // The header's size in 16-bit words, 9 for its 18 bytes, at offset 2 of the body that
             // follows the 22-byte placeable header.
             b[24] = 10;
             return b;
         },
         "Metafile is not valid"},
        {"Windows record running past the end",
         [&] {
             auto b = wmf;
             // The first record starts at 22 + 18 = 40 with its size in words: 0x7FFF words are
             // 65534 bytes.
             b[40] = 0xFF;
             b[41] = 0x7F;
             return b;
         },
         "Metafile is not valid"},
        {"Windows record of 2 words",
         [&] {
             auto b = wmf;
             // The smallest record is 3 words, two for the size and one for the function number.
             b[40] = 2;
             return b;
         },
         "Metafile is not valid"},
    };
    for (const Case& c : cases) EXPECT_EQ(openError(c.make()), c.message) << c.defect;
}

// The constructor is handed bytes alone, with no file name or extension to go by.
TEST(MetafileOpen, ContentDecidesTheForm) {
    // The enhanced form is recognised by its signature wherever the bytes came from; a
    // Windows metafile body that happens to start with word 1 is still not one.
    std::vector<std::uint8_t> wmf = WmfBuilder(0, 0, 100, 100, 96).bytes();
    EXPECT_EQ(Metafile(wmf).info().kind, MetafileKind::Placeable);
    EXPECT_EQ(Metafile(EmfBuilder().bytes()).info().kind, MetafileKind::Enhanced);
}

TEST(MetafileOpen, WindowsMetafileMayEndWithoutEofRecord) {
    std::vector<std::uint8_t> wmf = WmfBuilder(0, 0, 100, 100, 96).rectangle(0, 0, 10, 10).bytes();
    // The end record is 3 words, so dropping 6 bytes leaves data that stops exactly after the
    // rectangle's record.
    wmf.resize(wmf.size() - 6);
    EXPECT_EQ(openError(wmf), "(opened)");
}

}  // namespace
