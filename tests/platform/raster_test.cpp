// The raster facility: layouts, pixel access, the resize rule, 24-bit conversion,
// scaled drawing, copy on write, and the small system services beside it (files,
// error texts, the random generator, the BMP writer).

#include "platform/raster.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "formats/bmp/bmp_writer.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/random.h"
#include "platform/scaled_draw.h"
#include "platform/system_error.h"
#include "tests/support/test_support.h"

namespace {

using platform::ChannelMasks;
using platform::Color;
using platform::MaskChannel;
using platform::PixelFormat;
using platform::PixelLayout;
using platform::Raster;
using platform::rgb;

// The 4-bit and 8-bit layouts use this table. It has fewer entries than either index can address,
// and it holds pure black at index 0 and pure white at index 1, so both are stored exactly.
const std::vector<Color> kSixColours = {rgb(0, 0, 0),   rgb(255, 255, 255), rgb(255, 0, 0),
                                        rgb(0, 128, 0), rgb(0, 0, 200),     rgb(90, 90, 90)};

// Pairs a layout with a label. The tests pass the label to SCOPED_TRACE, so a failed check inside
// a loop over layouts tells which layout it came from.
struct NamedLayout {
    const char* name;
    PixelLayout layout;
};

// One of every layout; the indexed ones hold white, so the resize rule's white is exact.
std::vector<NamedLayout> everyLayout() {
    // The table sizes and masks cover distinct paths: indices packed several to a byte, channels
    // of unequal width in 5-6-5, and a 32-bit order with red in the lowest byte, which catches
    // code that assumes one fixed channel order.
    return {
        {"indexed 1", PixelLayout::indexed(1, {rgb(0, 0, 0), rgb(255, 255, 255)})},
        {"indexed 4", PixelLayout::indexed(4, kSixColours)},
        {"indexed 8", PixelLayout::indexed(8, kSixColours)},
        {"masked 16 5-5-5", PixelLayout::masked16()},
        {"masked 16 5-6-5", PixelLayout::masked16(platform::kMasks565)},
        {"rgb 24", PixelLayout::rgb24()},
        {"masked 32", PixelLayout::masked32()},
        {"masked 32 other order", PixelLayout::masked32({0x000000FFu, 0x0000FF00u, 0x00FF0000u})},
    };
}

// Returns a raster whose pixels are still zero bytes. A refused allocation throws, so GoogleTest
// reports the failure at once and the test does not go on with a raster of the wrong size.
Raster makeRaster(int width, int height, PixelLayout layout) {
    Raster raster(layout);
    if (raster.tryReset(width, height, layout) != 0) throw std::runtime_error("allocation");
    return raster;
}

// A colour each layout holds exactly: a table entry, or what the channels read for
// some channel values.
Color colourFor(const PixelLayout& layout, int x, int y) {
    // With the two-entry table this gives a checkerboard, as 7x + 3y has the parity of x + y. With
    // six entries, x = 1 and y = 0 give 7 % 6 = 1, so horizontal neighbours differ.
    if (layout.isIndexed()) {
        const auto& table = layout.colorTable;
        return table[static_cast<std::size_t>(x * 7 + y * 3) % table.size()];
    }
    if (layout.format == PixelFormat::Rgb24) return rgb(x * 37 + y, x + 91 * y, x * y + 11);
    // Wraps n into the channel's range, shifts it into place and reads it back, so the result is a
    // colour the channel can produce exactly. For 5 bits, n = 33 becomes 1 and reads as 8 (255 /
    // 31 = 8.2). The shift by c.bits needs a channel narrower than 32 bits.
    const auto channel = [](std::uint32_t mask, int n) {
        const MaskChannel c = MaskChannel::of(mask);
        return c.read((static_cast<std::uint32_t>(n) % (1u << c.bits)) << c.shift);
    };
    return rgb(channel(layout.masks.red, x * 5 + y), channel(layout.masks.green, x + 3 * y),
               channel(layout.masks.blue, x * y + 11));
}

// Writes through setPixel with the raster's own layout, so colourFor gives the expected value
// later for the same x and y. A raster with a zero side is left as it is.
void paint(Raster& raster) {
    for (int x = 0; x < raster.width(); ++x)
        for (int y = 0; y < raster.height(); ++y) raster.setPixel(x, y, colourFor(raster.layout(), x, y));
}

// Lists pixels row by row from the top, so pixel (x, y) is at y * width + x. Comparing two lists
// does not compare shapes: 2 x 3 and 3 x 2 give the same length, so tests that change sides check
// those separately.
std::vector<Color> pixelsOf(const Raster& raster) {
    std::vector<Color> pixels;
    for (int y = 0; y < raster.height(); ++y)
        for (int x = 0; x < raster.width(); ++x) pixels.push_back(raster.pixel(x, y));
    return pixels;
}

// ---------------------------------------------------------------------------------------
// Pixel access.

TEST(Raster, DefaultIsEmptyAt32BitsPlain) {
    const Raster raster;
    EXPECT_EQ(raster.width(), 0);
    EXPECT_EQ(raster.height(), 0);
    EXPECT_TRUE(raster.empty());
    EXPECT_EQ(raster.format(), PixelFormat::Masked32);
    EXPECT_EQ(raster.layout().masks, platform::kMasks888);
    EXPECT_EQ(raster.pixelBytes(), 0u);
}

TEST(Raster, EveryLayoutStoresWhatItCanHold) {
    for (const NamedLayout& named : everyLayout()) {
        SCOPED_TRACE(named.name);
        // Thirteen pixels end partway through a byte at 1 bit (13 bits) and at 4 bits (six and a
        // half bytes), so the last, partly used byte of a row is exercised too.
        Raster raster = makeRaster(13, 5, named.layout);
        EXPECT_EQ(raster.bitsPerPixel(), named.layout.bitsPerPixel());
        EXPECT_EQ(raster.stride(), platform::rowBytes(13, named.layout.bitsPerPixel()));
        paint(raster);
        // Reading starts after the whole raster is painted. A write that spilled into a
        // neighbouring pixel or row would go unnoticed if each pixel were read straight after its
        // own write.
        for (int x = 0; x < 13; ++x)
            for (int y = 0; y < 5; ++y) EXPECT_EQ(raster.pixel(x, y), colourFor(named.layout, x, y)) << x << "," << y;
    }
}

TEST(Raster, NewPixelsAreZeroBytes) {
    // What zero bytes mean depends on the layout. Here index 0 gives the first table entry, which
    // is not black, while in the 24-bit raster below three zero bytes give black.
    const Raster indexed = makeRaster(3, 2, PixelLayout::indexed(8, {rgb(1, 2, 3), rgb(255, 255, 255)}));
    EXPECT_EQ(indexed.pixel(2, 1), rgb(1, 2, 3));  // entry 0
    const Raster plain = makeRaster(3, 2, PixelLayout::rgb24());
    EXPECT_EQ(plain.pixel(2, 1), platform::kBlack);
}

TEST(Raster, TwentyFourAndThirtyTwoBitsStoreExactly) {
    // The fixed seed makes the same colours come up on every run, so a failure can be repeated.
    std::mt19937 random(3);
    for (const PixelLayout& layout : {PixelLayout::rgb24(), PixelLayout::masked32()}) {
        Raster raster = makeRaster(64, 4, layout);
        for (int i = 0; i < 1000; ++i) {
            const Color c = random() & 0xFFFFFFu;
            // Because 4 divides 64, i % 64 also settles i % 4. The loop therefore visits 64
            // distinct pixels along diagonals and overwrites each about fifteen times, which also
            // shows that old bits do not survive a new write.
            raster.setPixel(i % 64, i % 4, c);
            ASSERT_EQ(raster.pixel(i % 64, i % 4), c);
        }
    }
}

TEST(Raster, TwentyFourBitRowsAreRedGreenBlueBytes) {
    Raster raster = makeRaster(2, 1, PixelLayout::rgb24());
    raster.setPixel(1, 0, rgb(10, 20, 30));
    // At three bytes a pixel, the second pixel begins at offset 3, with red at the lowest address.
    const std::uint8_t* row = raster.constScanLine(0);
    EXPECT_EQ(row[3], 10);
    EXPECT_EQ(row[4], 20);
    EXPECT_EQ(row[5], 30);
}

TEST(Raster, PackedIndicesLeaveTheirNeighbours) {
    for (const int bits : {1, 4}) {
        SCOPED_TRACE(bits);
        // Both depths use a two-entry table, so white is index 1 in each. Eleven pixels leave the
        // last byte of the row partly used: 11 bits, or five and a half bytes.
        Raster raster = makeRaster(11, 2, PixelLayout::indexed(bits, {rgb(0, 0, 0), rgb(255, 255, 255)}));
        for (int x = 0; x < 11; ++x) raster.setPixel(x, 1, platform::kWhite);
        // Pixel 4 shares its byte with others in both cases: at 1 bit it is bit 3 of the first
        // byte, at 4 bits it is the high half of the third byte, beside pixel 5. The write must
        // mask out its own bits and keep the rest.
        raster.setPixel(4, 1, platform::kBlack);
        for (int x = 0; x < 11; ++x) {
            EXPECT_EQ(raster.pixel(x, 0), platform::kBlack);
            EXPECT_EQ(raster.pixel(x, 1), x == 4 ? platform::kBlack : platform::kWhite) << x;
        }
        // The leftmost pixel sits in the high bits of the first byte.
        EXPECT_EQ(raster.constScanLine(1)[0] >> (8 - bits), 1);
    }
}

TEST(Raster, IndexedLayoutsStoreTheNearestEntry) {
    Raster raster = makeRaster(1, 1, PixelLayout::indexed(8, kSixColours));
    // Each pair is the colour written and the colour expected back. For example, (100, 80, 95)
    // lies at squared distance 100 + 100 + 25 = 225 from (90, 90, 90), far closer than to the
    // other entries.
    const std::pair<Color, Color> cases[] = {
        {rgb(200, 30, 30), rgb(255, 0, 0)},  {rgb(20, 100, 20), rgb(0, 128, 0)}, {rgb(250, 240, 245), rgb(255, 255, 255)},
        {rgb(100, 80, 95), rgb(90, 90, 90)}, {rgb(10, 10, 160), rgb(0, 0, 200)}, {rgb(5, 0, 3), rgb(0, 0, 0)},
    };
    for (const auto& [written, read] : cases) {
        raster.setPixel(0, 0, written);
        EXPECT_EQ(raster.pixel(0, 0), read) << std::hex << written;
    }
    // Ties go to the first entry; the brute-force nearest for many colours.
    std::mt19937 random(5);
    for (int i = 0; i < 2000; ++i) {
        const Color c = random() & 0xFFFFFFu;
        // A negative best means that no entry has been measured yet, which works because a squared
        // distance cannot be negative.
        long best = -1;
        std::size_t bestIndex = 0;
        for (std::size_t k = 0; k < kSixColours.size(); ++k) {
            const long dr = long(platform::redOf(c)) - long(platform::redOf(kSixColours[k]));
            const long dg = long(platform::greenOf(c)) - long(platform::greenOf(kSixColours[k]));
            const long db = long(platform::blueOf(c)) - long(platform::blueOf(kSixColours[k]));
            const long d = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the earlier entry when two are equally far. Using <=
            // would make the last one win and disagree with nearestIndex on ties.
            if (best < 0 || d < best) {
                best = d;
                bestIndex = k;
            }
        }
        ASSERT_EQ(raster.nearestIndex(c), bestIndex) << std::hex << c;
    }
}

TEST(Raster, IndexBeyondTheColourTableReadsBlack) {
    Raster raster = makeRaster(3, 1, PixelLayout::indexed(8, {rgb(9, 9, 9), rgb(7, 7, 7)}));
    // The bytes are written directly because setPixel stores the index of an existing entry. Index
    // 2 is the first one past this two-entry table and 255 is the largest a byte can hold.
    raster.scanLine(0)[1] = 2;
    raster.scanLine(0)[2] = 255;
    EXPECT_EQ(raster.pixel(0, 0), rgb(9, 9, 9));
    EXPECT_EQ(raster.pixel(1, 0), platform::kBlack);
    EXPECT_EQ(raster.pixel(2, 0), platform::kBlack);
    std::uint8_t row[9];
    // The row reader has to apply the same rule for out-of-table indices as pixel() does. It
    // writes three bytes for each pixel, so three pixels fill the nine-byte buffer.
    raster.readRowRgb(0, 0, 3, row);
    EXPECT_EQ(row[0], 9);
    // The bitwise or of the six bytes is zero just when each of them is zero, so one check covers
    // both black pixels.
    EXPECT_EQ(row[3] | row[4] | row[5] | row[6] | row[7] | row[8], 0);
}

// ---------------------------------------------------------------------------------------
// Bit-field channels.

// The channel value that reads back nearest to v, by trying every value.
std::uint32_t nearestChannelValue(std::uint32_t v, int bits) {
    // Returns the 8-bit value that the best channel value reads as, not the channel value itself.
    // For v = 100 at 5 bits, 12 reads as 99 and 13 as 107, so the result is 99. At least one bit
    // is required, since max is the divisor.
    const int max = (1 << bits) - 1;
    int best = 0;
    for (int c = 1; c <= max; ++c)
        if (std::abs(std::lround(c * 255.0 / max) - long(v)) < std::abs(std::lround(best * 255.0 / max) - long(v))) best = c;
    return static_cast<std::uint32_t>(std::lround(best * 255.0 / max));
}

TEST(MaskChannel, ShiftAndWidth) {
    EXPECT_EQ(MaskChannel::of(0x7C00u).shift, 10);
    EXPECT_EQ(MaskChannel::of(0x7C00u).bits, 5);
    EXPECT_EQ(MaskChannel::of(0x07E0u).bits, 6);
    EXPECT_EQ(MaskChannel::of(0xFF000000u).shift, 24);
    // A full-width mask and an empty one are the two ends of the range, where a loop that counts
    // or shifts bits most easily runs too far.
    EXPECT_EQ(MaskChannel::of(0xFFFFFFFFu).bits, 32);
    EXPECT_EQ(MaskChannel::of(0).bits, 0);
}

TEST(MaskChannel, ReadsScaleToTheFullRangeRounded) {
    const MaskChannel five = MaskChannel::of(0x1Fu);
    EXPECT_EQ(five.read(31), 255u);
    EXPECT_EQ(five.read(0), 0u);
    EXPECT_EQ(five.read(28), 230u);  // 28 x 255 / 31 = 230.3
    EXPECT_EQ(five.read(16), 132u);  // 131.6
    const MaskChannel six = MaskChannel::of(0x7E0u);
    EXPECT_EQ(six.read(63u << 5), 255u);
    EXPECT_EQ(six.read(1u << 5), 4u);  // 4.05
    const MaskChannel ten = MaskChannel::of(0x3FFu << 20);
    EXPECT_EQ(ten.read(1023u << 20), 255u);
    EXPECT_EQ(ten.read(514u << 20), 128u);  // 128.1
    // Scaling a full 32-bit value by 255 needs 40 bits, so this fails if the product is worked out
    // in 32 bits.
    EXPECT_EQ(MaskChannel::of(0xFFFFFFFFu).read(0xFFFFFFFFu), 255u);
    EXPECT_EQ(MaskChannel::of(0x80u).read(0x80u), 255u);
    // A channel without bits reads as 0 whatever the pixel holds. Its largest value is also 0, so
    // the usual scaling would divide by zero.
    EXPECT_EQ(MaskChannel::of(0).read(0xFFFFFFFFu), 0u);
}

TEST(Raster, SixteenBitWritesTheNearestChannelValues) {
    // Besides the two usual layouts, one has three 4-bit channels that leave the top four bits
    // unused, and one has widths of 2, 4 and 10 bits. The last checks a channel finer than the
    // 8-bit colour written to it.
    const ChannelMasks layouts[] = {
        platform::kMasks555, platform::kMasks565, {0x000Fu, 0x00F0u, 0x0F00u}, {0x0003u, 0x003Cu, 0xFFC0u}};
    for (const ChannelMasks& masks : layouts) {
        SCOPED_TRACE(::testing::Message() << std::hex << masks.red << " " << masks.green << " " << masks.blue);
        Raster raster = makeRaster(1, 1, PixelLayout::masked16(masks));
        for (std::uint32_t v = 0; v < 256; ++v) {
            // The three channels get different values that move in different directions, so
            // swapped channels or bits leaking from one into another show up. Red and green each
            // pass through all 256 values.
            raster.setPixel(0, 0, rgb(v, 255 - v, v / 2));
            const Color read = raster.pixel(0, 0);
            ASSERT_EQ(platform::redOf(read), nearestChannelValue(v, MaskChannel::of(masks.red).bits)) << v;
            ASSERT_EQ(platform::greenOf(read), nearestChannelValue(255 - v, MaskChannel::of(masks.green).bits)) << v;
            ASSERT_EQ(platform::blueOf(read), nearestChannelValue(v / 2, MaskChannel::of(masks.blue).bits)) << v;
        }
    }
    // Writing what a 16-bit pixel reads gives back the same bits.
    Raster raster = makeRaster(1, 1, PixelLayout::masked16(platform::kMasks565));
    // The odd step samples the 16-bit words while still varying the low bits.
    for (std::uint32_t word = 0; word < 65536; word += 7) {
        // The word is stored low byte first, and the check below puts it together in the same
        // order.
        raster.scanLine(0)[0] = static_cast<std::uint8_t>(word);
        raster.scanLine(0)[1] = static_cast<std::uint8_t>(word >> 8);
        const Color c = raster.pixel(0, 0);
        // This round trip is exact because neighbouring values of a 6-bit channel read about 4
        // apart and those of a 5-bit channel about 8 apart. The value a channel reads as is thus
        // nearest to itself alone.
        raster.setPixel(0, 0, c);
        ASSERT_EQ(raster.constScanLine(0)[0] | (raster.constScanLine(0)[1] << 8), static_cast<int>(word));
    }
}

// ---------------------------------------------------------------------------------------
// Resize rule.

TEST(Raster, SettingASideToItsValueChangesNothing) {
    for (const NamedLayout& named : everyLayout()) {
        SCOPED_TRACE(named.name);
        Raster raster = makeRaster(5, 4, named.layout);
        paint(raster);
        // The copy shares the raster's pixels, so if either setter wrote to them or allocated new
        // ones, the sharing would end and the check below would see it.
        const Raster copy = raster;
        raster.setWidth(5);
        raster.setHeight(4);
        EXPECT_TRUE(raster.sharesPixelsWith(copy));  // not even reallocated
        EXPECT_EQ(pixelsOf(raster), pixelsOf(copy));
    }
}

TEST(Raster, ResizeKeepsTheTopLeftAndWhitensTheRest) {
    for (const NamedLayout& named : everyLayout()) {
        SCOPED_TRACE(named.name);
        Raster raster = makeRaster(5, 4, named.layout);
        paint(raster);
        raster.setWidth(9);   // wider: columns 5..8 white
        raster.setHeight(3);  // lower: row 3 gone
        raster.setHeight(6);  // higher again: rows 3..5 white, not the old row 3
        ASSERT_EQ(raster.width(), 9);
        ASSERT_EQ(raster.height(), 6);
        EXPECT_EQ(raster.layout(), named.layout);
        for (int x = 0; x < 9; ++x)
            for (int y = 0; y < 6; ++y)
                EXPECT_EQ(raster.pixel(x, y), x < 5 && y < 3 ? colourFor(named.layout, x, y) : platform::kWhite) << x << "," << y;
        // Narrowing must keep the left columns of each row. Only rows 0 to 2 are compared with the
        // painted colours, since the rows below were whitened by the last growth.
        raster.setWidth(2);
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 3; ++y) EXPECT_EQ(raster.pixel(x, y), colourFor(named.layout, x, y));
    }
}

TEST(Raster, ZeroSideHoldsNoPixelsAndGrowsBackWhite) {
    for (const NamedLayout& named : everyLayout()) {
        SCOPED_TRACE(named.name);
        Raster raster = makeRaster(4, 4, named.layout);
        paint(raster);
        // A zero width drops the pixels but the height stays, so setting the width alone brings
        // back a full 4 x 4 raster, now white because there was nothing left to keep.
        raster.setWidth(0);
        EXPECT_TRUE(raster.empty());
        EXPECT_EQ(raster.height(), 4);
        EXPECT_EQ(raster.pixelBytes(), 0u);
        raster.setWidth(4);
        for (const Color c : pixelsOf(raster)) EXPECT_EQ(c, platform::kWhite);
        // Painted again first, so that the white found after the height goes to 0 and back cannot
        // be left over from the step before.
        paint(raster);
        raster.setHeight(0);
        raster.setHeight(3);
        for (const Color c : pixelsOf(raster)) EXPECT_EQ(c, platform::kWhite);
    }
}

TEST(Raster, WhiteInALayoutWithoutWhiteIsTheNearestEntry) {
    // White is at squared distance 55² + 45² + 65² = 9275 from the middle entry, against 130050
    // from red and 195075 from black.
    Raster raster = makeRaster(1, 1, PixelLayout::indexed(8, {rgb(0, 0, 0), rgb(200, 210, 190), rgb(255, 0, 0)}));
    raster.setWidth(2);
    EXPECT_EQ(raster.pixel(1, 0), rgb(200, 210, 190));
}

TEST(Raster, ResizeThatTheSystemCannotProvideFailsAndLeavesTheRaster) {
    // With 3000 rows the request comes to about 19 TB, which the system refuses. The failure then
    // carries the system's text for ENOMEM, while the negative width further down gives a fixed
    // text.
    Raster raster = makeRaster(3, 3000, PixelLayout::rgb24());
    paint(raster);
    const std::vector<Color> before = pixelsOf(raster);
    try {
        raster.setWidth(0x7FFFFFFF);  // 6 GB a row
        FAIL() << "no failure";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.message(), platform::systemErrorText(ENOMEM));
    }
    // A failed resize must leave both the sides and the pixels as they were, so the new size may
    // be taken on only once the allocation has succeeded.
    EXPECT_EQ(raster.width(), 3);
    EXPECT_EQ(pixelsOf(raster), before);
    try {
        raster.setWidth(-1);
        FAIL() << "no failure";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.message(), "Out of system resources");
    }
    EXPECT_EQ(raster.width(), 3);
}

TEST(Raster, TryResetReportsTheSystemsCode) {
    Raster raster = makeRaster(2, 2, PixelLayout::rgb24());
    // Four bytes for each of (2^31 - 1)² pixels is just under 2^64, so the size still fits in 64
    // unsigned bits but turns negative if it is held as signed.
    EXPECT_EQ(raster.tryReset(0x7FFFFFFF, 0x7FFFFFFF, PixelLayout::masked32()), ENOMEM);
    EXPECT_EQ(raster.width(), 2);
    EXPECT_EQ(raster.format(), PixelFormat::Rgb24);
    // The result tells three cases apart: a positive system error number, -1 for a negative side,
    // and 0 for success. A zero side counts as success, holds no pixels and keeps the other side.
    EXPECT_EQ(raster.tryReset(-1, 2, PixelLayout::rgb24()), -1);
    EXPECT_EQ(raster.tryReset(0, 7, PixelLayout::rgb24()), 0);
    EXPECT_TRUE(raster.empty());
    EXPECT_EQ(raster.height(), 7);
}

// ---------------------------------------------------------------------------------------
// 24-bit conversion and row reading.

TEST(Raster, SettingTwentyFourBitsKeepsEveryColour) {
    for (const NamedLayout& named : everyLayout()) {
        SCOPED_TRACE(named.name);
        Raster raster = makeRaster(7, 3, named.layout);
        paint(raster);
        // The colours are taken before the conversion, because the original layout is gone
        // afterwards. They must match exactly, as 24 bits hold any colour with 8 bits per channel.
        const std::vector<Color> before = pixelsOf(raster);
        raster.setPixelFormat24();
        EXPECT_EQ(raster.format(), PixelFormat::Rgb24);
        EXPECT_EQ(raster.width(), 7);
        EXPECT_EQ(raster.height(), 3);
        EXPECT_EQ(pixelsOf(raster), before);
    }
    // Without pixels there is nothing to convert, yet the format still has to change, so that
    // pixels added later are laid out at 24 bits.
    Raster empty;
    empty.setPixelFormat24();
    EXPECT_EQ(empty.format(), PixelFormat::Rgb24);
    EXPECT_TRUE(empty.empty());
}

TEST(Raster, RowsReadAsRgbMatchThePixels) {
    for (const NamedLayout& named : everyLayout()) {
        SCOPED_TRACE(named.name);
        Raster raster = makeRaster(11, 2, named.layout);
        paint(raster);
        std::vector<std::uint8_t> row(3 * 8);
        // The arguments are row, first column and pixel count. Starting at column 3 begins inside
        // a byte for the packed layouts, and eight pixels reach exactly to column 10, the last
        // one.
        raster.readRowRgb(1, 3, 8, row.data());
        for (int i = 0; i < 8; ++i) EXPECT_EQ(rgb(row[3 * i], row[3 * i + 1], row[3 * i + 2]), raster.pixel(3 + i, 1)) << i;
    }
}

// ---------------------------------------------------------------------------------------
// Copy on write.

TEST(Raster, CopiesAreIndependent) {
    for (const NamedLayout& named : everyLayout()) {
        SCOPED_TRACE(named.name);
        Raster original = makeRaster(4, 3, named.layout);
        paint(original);
        const std::vector<Color> before = pixelsOf(original);
        Raster copy = original;
        EXPECT_TRUE(copy.sharesPixelsWith(original));
        // Picks whichever of black and white pixel (0, 0) does not already hold. Writing the same
        // colour would still end the sharing, but the final comparison could not tell the copy
        // from the original.
        copy.setPixel(0, 0, before[0] == platform::kWhite ? platform::kBlack : platform::kWhite);
        EXPECT_FALSE(copy.sharesPixelsWith(original));
        EXPECT_EQ(pixelsOf(original), before);
        EXPECT_NE(pixelsOf(copy), before);

        Raster second = original;
        // Asking for a writable row has to separate the pixels before the pointer is handed out,
        // because the raster cannot see writes made through it later.
        second.scanLine(2)[0] ^= 0xFF;  // row access writes too
        EXPECT_EQ(pixelsOf(original), before);
        Raster third = original;
        third.setWidth(6);
        third.setPixelFormat24();
        EXPECT_EQ(pixelsOf(original), before);
        EXPECT_EQ(original.width(), 4);
    }
}

// ---------------------------------------------------------------------------------------
// Scaled drawing.

TEST(NearestSourceIndex, SpreadsAndDrops) {
    // The index is i * source / dest rounded down. Spreading 2 over 8 gives 3 * 2 / 8 = 0 and 4 *
    // 2 / 8 = 1; dropping 17 to 4 gives 1 * 17 / 4 = 4 and 3 * 17 / 4 = 12.
    EXPECT_EQ(platform::nearestSourceIndex(0, 8, 2), 0);
    EXPECT_EQ(platform::nearestSourceIndex(3, 8, 2), 0);
    EXPECT_EQ(platform::nearestSourceIndex(4, 8, 2), 1);
    EXPECT_EQ(platform::nearestSourceIndex(7, 8, 2), 1);
    EXPECT_EQ(platform::nearestSourceIndex(1, 4, 17), 4);
    EXPECT_EQ(platform::nearestSourceIndex(3, 4, 17), 12);
    for (const int dest : {1, 3, 16, 1000})
        for (const int source : {1, 2, 17, 999}) {
            // Starting from 0 makes the first check also rule out a negative index. After that,
            // each index must not be below the one before, so an image is never drawn with columns
            // or rows out of order.
            int previous = 0;
            for (int i = 0; i < dest; ++i) {
                const int s = platform::nearestSourceIndex(i, dest, source);
                ASSERT_GE(s, previous);
                ASSERT_LT(s, source);
                previous = s;
            }
        }
    // Large sides do not overflow.
    EXPECT_EQ(platform::nearestSourceIndex(2000000000, 2100000000, 2100000000), 2000000000);
}

// The reference form: one pixel at a time.
Raster drawnByReference(const Raster& target, platform::Rect dest, const Raster& source) {
    // Loops over the part of dest inside the target, but counts source positions from the
    // unclipped edge. With dest from -5 to 9 and a source 17 wide, target column 0 is column 5 of
    // 14 and takes source column 5 * 17 / 14 = 6. Restarting at the clipped edge would shift the
    // image.
    Raster expected = target;
    for (int x = std::max(dest.left, 0); x < std::min(dest.right, target.width()); ++x)
        for (int y = std::max(dest.top, 0); y < std::min(dest.bottom, target.height()); ++y)
            expected.setPixel(x, y,
                              source.pixel(platform::nearestSourceIndex(x - dest.left, dest.width(), source.width()),
                                           platform::nearestSourceIndex(y - dest.top, dest.height(), source.height())));
    return expected;
}

TEST(DrawScaled, MatchesTheReferenceClippedAtEveryEdge) {
    // The rectangles cover an exact fit, one inside, overlaps of each edge, some past two opposite
    // edges at once, and single pixels, the last in the bottom right corner. The 17 x 17 one also
    // draws the first source at its own size, cut off at the bottom.
    const platform::Rect rects[] = {
        {0, 0, 20, 15}, {3, 2, 11, 6},  {-5, -4, 9, 8},   {12, 10, 40, 30}, {-30, 5, 50, 7},
        {2, 2, 3, 3},   {0, 0, 17, 17}, {6, -20, 10, 40}, {19, 14, 20, 15},
    };
    for (const NamedLayout& named : everyLayout()) {
        // These sources make the drawing shrink one side while it enlarges the other, as well as
        // both ways at once. The 1 x 1 source must fill the whole rectangle with one colour.
        for (const auto& [sw, sh] : {std::pair{17, 17}, std::pair{3, 5}, std::pair{40, 2}, std::pair{1, 1}}) {
            Raster source = makeRaster(sw, sh, named.layout);
            paint(source);
            for (const platform::Rect& rect : rects) {
                SCOPED_TRACE(::testing::Message() << named.name << " " << sw << "x" << sh << " into " << rect.left << ","
                                                  << rect.top << "," << rect.right << "," << rect.bottom);
                // A new target for each rectangle, so that pixels drawn by an earlier one cannot
                // hide a missing write.
                Raster target = test_support::solidRaster(20, 15, rgb(1, 2, 3));
                const Raster expected = drawnByReference(target, rect, source);
                platform::drawScaled(target, rect, source);
                ASSERT_EQ(pixelsOf(target), pixelsOf(expected));
            }
        }
    }
}

TEST(DrawScaled, NothingToDrawChangesNothing) {
    const Raster source = test_support::solidRaster(4, 4, rgb(9, 9, 9));
    // Three have no extent or are reversed, and three lie just outside the target, since right and
    // bottom are exclusive. In the reversed one both sides are -4, so their product is a positive
    // 16: each side has to be tested by itself.
    const platform::Rect nothing[] = {{5, 5, 5, 9},    {5, 5, 9, 5},    {9, 9, 5, 5},
                                      {20, 0, 30, 10}, {-10, 0, 0, 10}, {0, 15, 10, 30}};
    for (const platform::Rect& rect : nothing) {
        Raster target = test_support::solidRaster(20, 15, rgb(1, 2, 3));
        const Raster before = target;
        platform::drawScaled(target, rect, source);
        EXPECT_EQ(pixelsOf(target), pixelsOf(before));
    }
    Raster target = test_support::solidRaster(20, 15, rgb(1, 2, 3));
    const Raster before = target;
    platform::drawScaled(target, {0, 0, 20, 15}, Raster());
    Raster noRows = makeRaster(5, 0, PixelLayout::rgb24());
    platform::drawScaled(target, {0, 0, 20, 15}, noRows);
    EXPECT_EQ(pixelsOf(target), pixelsOf(before));
    // Stronger than equal pixels: with an empty source the target must not even be made writable,
    // as that would copy its pixels for nothing.
    EXPECT_TRUE(target.sharesPixelsWith(before));
}

TEST(DrawScaled, ColourTableEntriesBecomeTheirColours) {
    Raster source = makeRaster(2, 1, PixelLayout::indexed(1, {rgb(10, 20, 30), rgb(200, 100, 50)}));
    // Pixel 0 is left unwritten, so it keeps index 0 and takes that entry's colour. Drawn over
    // four columns, target columns 0 and 1 come from it and columns 2 and 3 from pixel 1.
    source.setPixel(1, 0, rgb(200, 100, 50));
    Raster target = test_support::solidRaster(4, 2, platform::kWhite);
    platform::drawScaled(target, {0, 0, 4, 2}, source);
    EXPECT_EQ(target.pixel(1, 1), rgb(10, 20, 30));
    EXPECT_EQ(target.pixel(2, 0), rgb(200, 100, 50));
}

TEST(DrawScaled, DrawingIntoACopyLeavesTheOriginal) {
    const Raster original = test_support::solidRaster(6, 6, rgb(1, 1, 1));
    Raster copy = original;
    platform::drawAt(copy, 2, 2, test_support::solidRaster(2, 2, rgb(7, 7, 7)));
    // The 2 x 2 image covers columns and rows 2 to 3, so (3, 3) is its far corner and (1, 1) lies
    // just outside its near one.
    EXPECT_EQ(copy.pixel(3, 3), rgb(7, 7, 7));
    EXPECT_EQ(copy.pixel(1, 1), rgb(1, 1, 1));
    EXPECT_EQ(original.pixel(3, 3), rgb(1, 1, 1));
}

// ---------------------------------------------------------------------------------------
// Files and the system's texts.

TEST(SystemErrorText, HasNoTrailingFullStop) {
    // These are the GNU C library's untranslated texts. For a number it does not know, the library
    // puts the number itself into the text.
    EXPECT_EQ(platform::systemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(platform::systemErrorText(ENOMEM), "Cannot allocate memory");
    EXPECT_EQ(platform::systemErrorText(EACCES), "Permission denied");
    EXPECT_EQ(platform::systemErrorText(123456), "Unknown error 123456");
}

TEST(FullPath, JoinsTheWorkingDirectory) {
    test_support::TempDir dir;
    test_support::ScopedWorkingDirectory cwd(dir.path());
    // Asked of the system after the change of directory, because a temporary directory may be
    // reached through a symbolic link while the working directory is reported with links resolved.
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(platform::fullPath("quorvex.bmp"), here + "/quorvex.bmp");
    EXPECT_EQ(platform::fullPath("sub/x.bmp"), here + "/sub/x.bmp");
    EXPECT_EQ(platform::fullPath("/abs/x.bmp"), "/abs/x.bmp");
    test_support::ScopedWorkingDirectory root("/");
    // The root already ends in a slash, so adding another before the name would give two.
    EXPECT_EQ(platform::fullPath("x.bmp"), "/x.bmp");
}

// Returns the error's text, or a marker that matches no expected message, so a read that wrongly
// succeeds shows up as a plain text mismatch. Exceptions of other types pass through to the test.
std::string failureOfReading(const std::string& name) {
    try {
        platform::readWholeFile(name);
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "(no failure)";
}

TEST(ReadWholeFile, ReadsEveryByte) {
    test_support::TempDir dir;
    // The sizes include an empty file and both sides of 64 KiB, where a reader that works in
    // blocks could lose or repeat the last piece.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537}, std::size_t{1} << 20}) {
        std::vector<std::uint8_t> bytes(size);
        // The i / 256 term shifts the pattern from one 256-byte block to the next: byte 0 is 0 and
        // byte 256 is 1. Without it the blocks would be identical and a misplaced one would go
        // unseen.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
        test_support::writeBytes(dir / "f.bin", bytes);
        EXPECT_EQ(platform::readWholeFile((dir / "f.bin").string()), bytes) << size;
    }
}

TEST(ReadWholeFile, ReadsAFileWithoutASize) {
    // A pipe reports no size: it is read on to its end.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // More than a Linux pipe holds by default, so the writer would block until someone reads. That
    // is why it runs on its own thread.
    const std::string text(300000, 'q');
    std::thread writer([&] {
        // A single write may take only part of the text, so the loop goes on from what was
        // accepted. The write end is closed afterwards, because the reader sees the end of the
        // data only once no writer is left.
        for (std::size_t written = 0; written < text.size();) {
            const ssize_t n = ::write(fds[1], text.data() + written, text.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    const std::vector<std::uint8_t> bytes = platform::readWholeFile("/proc/self/fd/" + std::to_string(fds[0]));
    // The thread uses text and fds by reference, so it has to finish before they go out of scope.
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

TEST(ReadWholeFile, FailuresNameTheFullPathAndTheSystemsText) {
    test_support::TempDir dir;
    test_support::ScopedWorkingDirectory cwd(dir.path());
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(failureOfReading("quorvex.bmp"), "Cannot open file \"" + here + "/quorvex.bmp\". No such file or directory");
    EXPECT_EQ(failureOfReading("missing/x.bmp"), "Cannot open file \"" + here + "/missing/x.bmp\". No such file or directory");
    std::filesystem::create_directory("folder.bmp");
    // Linux lets a directory be opened for reading and fails at the first read, so the reader must
    // report that later failure with the same wording and path.
    EXPECT_EQ(failureOfReading("folder.bmp"), "Cannot open file \"" + here + "/folder.bmp\". Is a directory");
    EXPECT_EQ(failureOfReading(here + "/none"), "Cannot open file \"" + here + "/none\". No such file or directory");
    // The superuser may read a file whatever its mode, so there the locked file would cause no
    // failure.
    if (::geteuid() != 0) {
        test_support::writeBytes("locked.bmp", {1, 2, 3});
        ::chmod("locked.bmp", 0);
        EXPECT_EQ(failureOfReading("locked.bmp"), "Cannot open file \"" + here + "/locked.bmp\". Permission denied");
    }
}

// ---------------------------------------------------------------------------------------
// The random generator.

TEST(Random, StartsAtSeedZeroAndDrawsZeroToThree) {
    platform::Random random;
    EXPECT_EQ(random.seed(), 0u);
    // The sequence from seed 0, worked out apart: state' = state x 134775813 + 1 (mod
    // 2^32), draw = state' x 4 / 2^32.
    std::uint64_t state = 0;
    std::vector<int> counts(4, 0);
    for (int i = 0; i < 40000; ++i) {
        // The state stays below 2^32 and the multiplier below 2^28, so the product fits in 64 bits
        // before the remainder is taken. The draw is then simply the top two bits of the new
        // state.
        state = (state * 134775813u + 1u) % 4294967296u;
        const int expected = static_cast<int>(state * 4 / 4294967296u);
        const int drawn = random.drawTileSet();
        ASSERT_EQ(drawn, expected) << i;
        ASSERT_GE(drawn, 0);
        ASSERT_LE(drawn, 3);
        ++counts[static_cast<std::size_t>(drawn)];
    }
    EXPECT_EQ(random.seed(), static_cast<std::uint32_t>(state));
    // The sequence is fixed by its seed, so this tolerance gives the same verdict on every run.
    for (const int count : counts) EXPECT_NEAR(count, 10000, 500);
    platform::Random fresh;
    EXPECT_EQ(fresh.drawTileSet(), 0);  // from 0 the first state is 1
}

TEST(Random, SeedsFromTheLowBitsOfTheClock) {
    platform::Random random;
    timespec before{};
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    random.seedFromClock();
    clock_gettime(CLOCK_MONOTONIC, &after);
    const auto ns = [](const timespec& t) {
        return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
    };
    // The unsigned difference stays right when the low 32 bits wrap, which happens about every 4.3
    // seconds: from 4294967290 to 4 it gives 10. The seed must fall between the two clock
    // readings.
    const std::uint32_t sinceBefore = random.seed() - static_cast<std::uint32_t>(ns(before));
    EXPECT_LE(sinceBefore, ns(after) - ns(before));
}

// The draws of a grid, column by column and kept row by row, are the single draws in
// that order, for grids narrower and wider than the columns drawn side by side, with
// partial groups of lanes, and the generator ends where the single draws leave it.
TEST(Random, GridDrawsAreTheSingleDrawsColumnByColumn) {
    // The widths lie on both sides of 16 and of 1024, and 2061 is two runs of 1024 with 13 left
    // over.
    const std::size_t widths[] = {1, 3, 15, 16, 17, 100, 1023, 1024, 1025, 2061};
    const std::size_t heights[] = {1, 2, 7};
    for (const std::size_t columns : widths)
        for (const std::size_t rows : heights) {
            SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
            platform::Random single;
            single.setSeed(0x9E3779B9u + static_cast<std::uint32_t>(columns * 31 + rows));
            // Copied after seeding, so both generators start from the same state and any
            // difference comes from how the grid is drawn.
            platform::Random grid = single;
            std::vector<std::uint8_t> expected(columns * rows);
            // Draws run down each column while storage runs along rows. In a grid 3 wide and 2
            // high, the second draw goes to position 3, the start of the second row.
            for (std::size_t u = 0; u < columns; ++u)
                for (std::size_t v = 0; v < rows; ++v)
                    expected[v * columns + u] = static_cast<std::uint8_t>(single.drawTileSet());
            // The fill value lies outside the range of draws, 0 to 3, so a cell that was not
            // written is found.
            std::vector<std::uint8_t> drawn(columns * rows, 0xEE);
            grid.drawTileSetsByColumns(drawn.data(), columns, rows);
            ASSERT_EQ(drawn, expected);
            EXPECT_EQ(grid.seed(), single.seed());
        }
    platform::Random untouched;
    untouched.setSeed(5);
    // With no columns the pointer must not be used and no draw may be taken, so the seed stays as
    // set.
    untouched.drawTileSetsByColumns(nullptr, 0, 4);
    EXPECT_EQ(untouched.seed(), 5u);
}

// ---------------------------------------------------------------------------------------
// The BMP writer, read back.

TEST(BmpWriter, WritesTheColoursAtTwentyFourBits) {
    for (const NamedLayout& named : everyLayout()) {
        for (const int width : {1, 2, 3, 4, 5, 13}) {
            SCOPED_TRACE(::testing::Message() << named.name << " width " << width);
            Raster raster = makeRaster(width, 3, named.layout);
            paint(raster);
            const std::vector<std::uint8_t> bytes = formats::bmp::encodeBmp24(raster);
            // The two headers take 14 + 40 = 54 bytes and each row is padded to a multiple of 4.
            // At width 5 a row has 15 bytes, padded to 16, so three rows give 102 in all. Widths 1
            // to 4 need 1, 2, 3 and 0 bytes of padding.
            EXPECT_EQ(bytes.size(), 54 + 3 * ((static_cast<std::size_t>(width) * 3 + 3) / 4 * 4));
            const Raster read = formats::bmp::decodeBmp(bytes);
            EXPECT_EQ(read.format(), PixelFormat::Rgb24);
            EXPECT_EQ(pixelsOf(read), pixelsOf(raster));
        }
    }
}

TEST(BmpWriter, RasterWithoutPixels) {
    // One side is zero and the other is not, so the row count alone must not add any bytes: the
    // result is the headers and nothing more.
    const Raster noColumns = makeRaster(0, 4, PixelLayout::rgb24());
    const std::vector<std::uint8_t> bytes = formats::bmp::encodeBmp24(noColumns);
    EXPECT_EQ(bytes.size(), 54u);
    EXPECT_EQ(formats::bmp::encodeBmp24(Raster()).size(), 54u);
}

}  // namespace
