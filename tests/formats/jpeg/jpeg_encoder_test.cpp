/*
 * Checks the JPEG encoder mainly by comparing its output byte for byte with what libjpeg writes
 * for the same picture and quality. Pictures come from a fixed-seed generator or are painted in
 * solid colours; the encoded bytes are then compared whole, split into marker segments whose
 * payloads are checked field by field, or decoded back to pixels. Further tests drive the callback
 * forms, where the encoder pulls rows from a filler and pushes finished pieces to a sink, and make
 * either side fail part way. The tests share nothing but constants and stateless helpers, so they
 * can run in any order.
 */
#include "formats/jpeg/jpeg_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_encode.h"
#include "platform/error.h"
#include "platform/raster.h"
#include "tests/formats/jpeg/jpeg_encode_reference.h"
#include "tests/support/test_support.h"

namespace {

using jpeg_reference::Segment;

// The second byte of each JPEG marker; in the file a 0xFF byte stands before it.
constexpr std::uint8_t kSOI = 0xD8, kAPP0 = 0xE0, kDQT = 0xDB, kSOF0 = 0xC0, kDHT = 0xC4, kSOS = 0xDA, kEOI = 0xD9;

// The quantization tables of the JPEG standard (Annex K), in natural order.
constexpr int kLuminance[64] = {16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
                                69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
                                81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
constexpr int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                                  99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Where the k-th entry of a table in the file (zigzag order) sits in natural order.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A picture with detail in every channel, so that every part of the coder is at work.
platform::Raster patternRaster(int width, int height, bool noisy = false) {
    platform::Raster raster(platform::PixelLayout::rgb24());
    if (raster.tryReset(width, height, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
    // The fixed seed gives the same picture on every run, so two calls with the same arguments can
    // stand in for one shared raster.
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The noise is
            // taken from the top byte because the low bits of such a generator repeat after very
            // short periods.
            state = state * 1664525u + 1013904223u;
            const std::uint8_t noise = static_cast<std::uint8_t>(state >> 24);
            // The casts keep the low 8 bits, so the ramp wraps: x = 40, y = 0 gives 280, stored as
            // 24. That puts sharp edges into an otherwise smooth slope.
            row[x * 3 + 0] = noisy ? noise : static_cast<std::uint8_t>(x * 7 + y * 3);
            row[x * 3 + 1] = noisy ? static_cast<std::uint8_t>(noise * 31) : static_cast<std::uint8_t>((x / 5) * (y / 3) * 11);
            // Squares of 16 pixels alternate between two levels, and the noise flips only the low
            // three bits: 230 becomes something from 224 to 231, 20 something from 16 to 23. This
            // byte therefore carries some noise even when `noisy` is false.
            row[x * 3 + 2] = static_cast<std::uint8_t>(((x ^ y) & 16) ? 230 : 20) ^ static_cast<std::uint8_t>(noise & 7);
        }
    }
    return raster;
}

// Turns the outcome of an encode into a string, so that success and failure can be compared in the
// same way. The encoded bytes are dropped. Exceptions that are not a platform::Error pass through
// and fail the calling test.
std::string failureOf(const platform::Raster& raster, int quality) {
    try {
        formats::jpeg::encodeJpeg(raster, quality);
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "no failure";
}

// Reduces a file to its sequence of markers, so that order and number can be compared in one step.
std::vector<std::uint8_t> markersOf(const std::vector<Segment>& segments) {
    std::vector<std::uint8_t> markers;
    for (const Segment& segment : segments) markers.push_back(segment.marker);
    return markers;
}

// The two quantization tables of a file in natural order, indexed by table number.
std::vector<std::vector<int>> quantizationTables(const std::vector<std::uint8_t>& file) {
    // Both tables start empty, and a table the file lacks stays empty. Callers must therefore
    // check for 64 entries before indexing.
    std::vector<std::vector<int>> tables(2);
    for (const Segment& segment : jpeg_reference::segmentsOf(file)) {
        if (segment.marker != kDQT) continue;
        std::size_t at = 0;
        // One DQT segment may carry several tables back to back, each with one head byte and 64
        // entries, hence the steps of 65.
        while (at < segment.payload.size()) {
            // The head byte packs two numbers: the entry size in the high four bits and the table
            // number in the low four. 0x01 is table 1 with 8-bit entries.
            const int precision = segment.payload[at] >> 4;
            const int id = segment.payload[at] & 15;
            EXPECT_EQ(precision, 0) << "baseline tables have 8-bit entries";
            EXPECT_LT(id, 2);
            // The EXPECT checks above record a failure but carry on, so this return is what keeps
            // the index into `tables` and the 64 reads below in range. The empty result then fails
            // the caller's check for two tables.
            if (precision != 0 || id >= 2 || at + 65 > segment.payload.size()) return {};
            EXPECT_TRUE(tables[id].empty()) << "table " << id << " written twice";
            tables[id].assign(64, 0);
            // Undoes the zigzag order. The entry at k = 2, for example, goes to place 8, the start
            // of the second row.
            for (int k = 0; k < 64; ++k) tables[id][kZigzag[k]] = segment.payload[at + 1 + k];
            at += 65;
        }
    }
    return tables;
}

// libjpeg's quality scaling of a standard entry with force_baseline.
int scaledEntry(int standard, int quality) {
    // The quality must be at least 1, as it is a divisor here. The scale is a percentage: 5000 at
    // quality 1, 100 at 50, 40 at 80 and 0 at 100.
    const long scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    // Adding 50 before the division rounds to the nearest whole number. The standard entry 16 at
    // quality 80 gives (640 + 50) / 100 = 6.
    const long entry = (standard * scale + 50) / 100;
    // The lower bound matters at quality 100, where each entry comes out as 0 and a divisor of 0
    // would be invalid. The upper bound keeps entries within the 8 bits of a baseline table.
    return static_cast<int>(entry < 1 ? 1 : entry > 255 ? 255 : entry);
}

struct ReferenceCase {
    int width;
    int height;
    int quality;
    bool noisy;
};

// With luminance sampled 2x2, one coded unit covers 16x16 pixels. The sizes include pictures
// smaller than a unit, one that fills it exactly, and ones with ragged edges: 17x13 needs two
// units across and one down, so the encoder must pad to the right and below just as libjpeg does.
TEST(JpegEncoder, GivesExactlyLibjpegsBytesForTheSameSettings) {
    // Float-DCT output may differ between libjpeg builds, so the reference is made now,
    // by the installed libjpeg, not stored.
    const ReferenceCase cases[] = {
        {1, 1, 80, false},      {2, 3, 80, false},  {17, 13, 1, false},    {64, 48, 50, false}, {100, 37, 80, false},
        {333, 200, 100, false}, {16, 16, 75, true}, {512, 512, 100, true},  // noise: a file of several pieces
    };
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " quality " + std::to_string(c.quality));
        const platform::Raster raster = patternRaster(c.width, c.height, c.noisy);
        const std::vector<std::uint8_t> encoded = formats::jpeg::encodeJpeg(raster, c.quality);
        EXPECT_EQ(encoded, jpeg_reference::encode(raster, c.quality));
    }
}

TEST(JpegEncoder, FileHoldsTheJfifMarkersAndNothingElse) {
    const std::vector<std::uint8_t> file = formats::jpeg::encodeJpeg(patternRaster(37, 21), 80);
    const std::vector<Segment> segments = jpeg_reference::segmentsOf(file);
    // This has to be an ASSERT, because the payload checks below pick segments by position: 1 is
    // APP0, 4 the frame header and 9 the scan header.
    ASSERT_EQ(markersOf(segments),
              (std::vector<std::uint8_t>{kSOI, kAPP0, kDQT, kDQT, kSOF0, kDHT, kDHT, kDHT, kDHT, kSOS, kEOI}));

    // JFIF 1.01, density unit 0 (aspect ratio only), 1:1, no thumbnail.
    EXPECT_EQ(segments[1].payload, (std::vector<std::uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));

    // 8 bits, height 21, width 37; Y sampled 2x2 with table 0, Cb and Cr 1x1 with table 1.
    EXPECT_EQ(segments[4].payload, (std::vector<std::uint8_t>{8, 0, 21, 0, 37, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));

    // One scan of all three components over the whole spectrum; Huffman tables 0 for Y, 1 for Cb and Cr.
    EXPECT_EQ(segments[9].payload, (std::vector<std::uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
}

TEST(JpegEncoder, HuffmanTablesAreTheStandardOnes) {
    struct StandardTable {
        // The high four bits are 0 for a DC table and 1 for an AC table; the low four are the
        // table number. 0x11 is thus AC table 1.
        std::uint8_t classAndId;
        std::vector<std::uint8_t> counts;       // codes of each length 1 to 16
        std::vector<std::uint8_t> firstValues;  // the first symbols in code order
    };
    // The entries stand in the order in which the tables must appear in the file, since the loop
    // below pairs them by index.
    const StandardTable standard[] = {
        {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D}, {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12}},
        {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21}},
    };
    std::vector<Segment> tables;
    for (const Segment& segment : jpeg_reference::segmentsOf(formats::jpeg::encodeJpeg(patternRaster(40, 40), 80)))
        if (segment.marker == kDHT) tables.push_back(segment);
    ASSERT_EQ(tables.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("table " + std::to_string(i));
        const std::vector<std::uint8_t>& payload = tables[i].payload;
        // One byte of class and number plus 16 code counts come before the symbols, so a shorter
        // payload could not be sliced below.
        ASSERT_GE(payload.size(), 17u);
        EXPECT_EQ(payload[0], standard[i].classAndId);
        const std::vector<std::uint8_t> counts(payload.begin() + 1, payload.begin() + 17);
        EXPECT_EQ(counts, standard[i].counts);
        std::size_t symbols = 0;
        for (std::uint8_t count : counts) symbols += count;
        // The counts fix how many symbols must follow. The first DC table has 12, so its payload
        // is 29 bytes; the first AC table has 162, making 179. Passing this check also keeps the
        // slice below inside the payload.
        ASSERT_EQ(payload.size(), 17 + symbols);
        // For the DC tables this compares the full list of 12 symbols, for the AC tables the first
        // eight of 162.
        EXPECT_EQ(std::vector<std::uint8_t>(payload.begin() + 17,
                                            payload.begin() + 17 + static_cast<std::ptrdiff_t>(standard[i].firstValues.size())),
                  standard[i].firstValues);
    }
}

TEST(JpegEncoder, QuantizationTablesAreTheStandardOnesScaledForTheQuality) {
    const platform::Raster raster = patternRaster(24, 16);
    // Starts at 1 because scaledEntry divides by the quality.
    for (int quality = 1; quality <= 100; ++quality) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        const std::vector<std::vector<int>> tables = quantizationTables(formats::jpeg::encodeJpeg(raster, quality));
        ASSERT_EQ(tables.size(), 2u);
        ASSERT_EQ(tables[0].size(), 64u);
        ASSERT_EQ(tables[1].size(), 64u);
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(tables[0][i], scaledEntry(kLuminance[i], quality)) << "luminance entry " << i;
            EXPECT_EQ(tables[1][i], scaledEntry(kChrominance[i], quality)) << "chrominance entry " << i;
        }
    }
}

TEST(JpegEncoder, QualitiesOfTheSliderGiveTheKnownTables) {
    struct Case {
        int quality;
        int firstLuminance;
        int firstChrominance;
    };
    // Worked out by hand instead of through scaledEntry, so a mistake in that helper cannot hide
    // one in the encoder. For quality 80 the chrominance entry is (17 * 40 + 50) / 100 = 7.
    const Case cases[] = {{80, 6, 7}, {50, 16, 17}, {100, 1, 1}, {1, 255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality));
        const std::vector<std::uint8_t> file = formats::jpeg::encodeJpeg(patternRaster(8, 8), c.quality);
        const std::vector<std::vector<int>> tables = quantizationTables(file);
        ASSERT_EQ(tables.size(), 2u);
        ASSERT_EQ(tables[0].size(), 64u);
        ASSERT_EQ(tables[1].size(), 64u);
        EXPECT_EQ(tables[0][0], c.firstLuminance);
        EXPECT_EQ(tables[1][0], c.firstChrominance);
        // At quality 50 the scale is 100 percent, and (entry * 100 + 50) / 100 gives the entry
        // back, so the file must hold the standard tables unchanged.
        if (c.quality == 50) {
            EXPECT_EQ(tables[0], std::vector<int>(std::begin(kLuminance), std::end(kLuminance)));
            EXPECT_EQ(tables[1], std::vector<int>(std::begin(kChrominance), std::end(kChrominance)));
        }
        // At both ends of the range the limits flatten the tables. Quality 100 scales each entry
        // to 0, which is raised to 1; quality 1 multiplies by 50, so even the smallest standard
        // entry, 10, becomes 500 and is cut to 255.
        if (c.quality == 100 || c.quality == 1) {
            const int every = c.firstLuminance;
            EXPECT_EQ(tables[0], std::vector<int>(64, every));
            EXPECT_EQ(tables[1], std::vector<int>(64, every));
        }
        // Still baseline: the frame is SOF0 even where the tables hit the 8-bit limit.
        EXPECT_EQ(markersOf(jpeg_reference::segmentsOf(file))[4], kSOF0);
    }
}

TEST(JpegEncoder, OnePixelPictureDecodesToOnePixel) {
    const platform::Raster raster = test_support::solidRaster(1, 1, platform::rgb(200, 40, 90));
    const jpeg_reference::Decoded decoded = jpeg_reference::decode(formats::jpeg::encodeJpeg(raster, 80));
    ASSERT_EQ(decoded.width, 1);
    ASSERT_EQ(decoded.height, 1);
    // Colour conversion and quantization both round, so the colour comes back near its value and
    // not exact.
    EXPECT_NEAR(decoded.at(0, 0)[0], 200, 12);
    EXPECT_NEAR(decoded.at(0, 0)[1], 40, 12);
    EXPECT_NEAR(decoded.at(0, 0)[2], 90, 12);
}

TEST(JpegEncoder, DecodedFileKeepsSizeAndColours) {
    // Quadrants red, green, blue and white; looked at away from their borders, where
    // the halved chroma resolution blurs.
    const int width = 96, height = 64;
    const platform::Color colours[4] = {platform::rgb(255, 0, 0), platform::rgb(0, 255, 0), platform::rgb(0, 0, 255),
                                        platform::rgb(255, 255, 255)};
    platform::Raster raster = test_support::solidRaster(width, height, platform::kBlack);
    // The column adds 1 and the row adds 2 to the colour index: x = 50, y = 10 is in the right
    // half of the top, index 1, green.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) raster.setPixel(x, y, colours[(x >= width / 2) + 2 * (y >= height / 2)]);

    const jpeg_reference::Decoded decoded = jpeg_reference::decode(formats::jpeg::encodeJpeg(raster, 80));
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        // The inverse of the index used for painting. Quadrant 3 starts at (48, 32), and with the
        // margin of 8 pixels the loops look at x from 56 to 87 and y from 40 to 55.
        const int x0 = (quadrant % 2) * width / 2, y0 = (quadrant / 2) * height / 2;
        for (int y = y0 + 8; y < y0 + height / 2 - 8; ++y)
            for (int x = x0 + 8; x < x0 + width / 2 - 8; ++x) {
                const std::uint8_t* pixel = decoded.at(x, y);
                const platform::Color want = colours[quadrant];
                // ASSERT ends the test at the first wrong pixel, where EXPECT could report
                // thousands.
                ASSERT_NEAR(pixel[0], platform::redOf(want), 16) << "at " << x << "," << y;
                ASSERT_NEAR(pixel[1], platform::greenOf(want), 16) << "at " << x << "," << y;
                ASSERT_NEAR(pixel[2], platform::blueOf(want), 16) << "at " << x << "," << y;
            }
    }
}

TEST(JpegEncoder, OtherPixelLayoutsAreEncodedAsTheir24BitCopy) {
    platform::Raster raster(platform::PixelLayout::masked32());
    ASSERT_EQ(raster.tryReset(30, 20, platform::PixelLayout::masked32()), 0);
    const platform::Raster pattern = patternRaster(30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) raster.setPixel(x, y, pattern.pixel(x, y));
    // Both rasters hold the same colours, so equal files show that the storage layout has no
    // influence on the result.
    EXPECT_EQ(formats::jpeg::encodeJpeg(raster, 80), formats::jpeg::encodeJpeg(pattern, 80));
    EXPECT_EQ(raster.format(), platform::PixelFormat::Masked32) << "the caller's raster is left as it was";
}

TEST(JpegEncoder, PicturesLibjpegRefusesFailWithItsMessageCode) {
    struct Case {
        int width;
        int height;
        const char* message;
    };
    // libjpeg's limit is 65500 pixels a side (code 41); an empty picture is code 32.
    const Case cases[] = {{65600, 1, "JPEG error #41"},
                          {1, 65600, "JPEG error #41"},
                          {65501, 1, "JPEG error #41"},
                          {0, 0, "JPEG error #32"},
                          {0, 5, "JPEG error #32"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        platform::Raster raster(platform::PixelLayout::rgb24());
        // The raster itself must accept these sizes, empty ones included; otherwise the failure
        // checked next would not come from the encoder.
        ASSERT_EQ(raster.tryReset(c.width, c.height, platform::PixelLayout::rgb24()), 0);
        EXPECT_EQ(failureOf(raster, 80), c.message);
    }
    // The largest side that is accepted, against 65501 in the cases above, pins the limit to the
    // exact pixel.
    platform::Raster widest(platform::PixelLayout::rgb24());
    ASSERT_EQ(widest.tryReset(65500, 1, platform::PixelLayout::rgb24()), 0);
    EXPECT_EQ(failureOf(widest, 80), "no failure");
}

// A sink that takes a chosen number of pieces and refuses the rest.
struct CountingSink {
    // Counts down on each call, refused ones included, so it goes below zero and the sink keeps
    // refusing once it has begun.
    int piecesLeft = 0;
    int piecesTaken = 0;
    std::vector<std::uint8_t> bytes;

    // Static, so that it can serve as a plain C callback; the sink object comes back through
    // `context`. Returning 1 means the piece was taken, 0 that it was refused.
    static int write(void* context, const unsigned char* data, std::size_t size) {
        auto* sink = static_cast<CountingSink*>(context);
        // Tests the value before the decrement: starting from 2, the calls see 2, 1 and 0, so two
        // pieces are taken and the third is refused.
        if (sink->piecesLeft-- <= 0) return 0;
        ++sink->piecesTaken;
        sink->bytes.insert(sink->bytes.end(), data, data + size);
        return 1;
    }
};

TEST(JpegEncoder, SinkThatRefusesEndsTheOnePassWithItsCodeAndLeaksNothing) {
    // Noise at quality 100 makes a file of several pieces, so refusals strike in the
    // middle of the compression. The sanitizer build checks that nothing leaks.
    const platform::Raster raster = patternRaster(512, 512, true);
    // Points straight at the raster's pixels, so the raster must outlive each encode that uses
    // these rows.
    const quorvex_jpeg_rgb_rows rows{raster.constBits(), raster.stride(), 512, 512};

    // A limit far above the number of pieces expected, so this run takes the whole file and tells
    // the loop below how many places there are to fail.
    CountingSink whole{1000, 0, {}};
    const quorvex_jpeg_sink wholeSink{&CountingSink::write, &whole};
    // Starts at a value that is neither success nor a refusal, so the check for 0 proves that the
    // encoder wrote the code.
    int code = -1;
    ASSERT_EQ(quorvex_jpeg_encode(&rows, 100, &wholeSink, &code), 1);
    EXPECT_EQ(code, 0);
    // With three pieces or more, the loop below covers a refusal at the start, in the middle and
    // at the end.
    EXPECT_GE(whole.piecesTaken, 3);
    EXPECT_EQ(whole.bytes, jpeg_reference::encode(raster, 100));

    // Each piece is the refused one once. With `failAt` 0 the very first is turned down and the
    // sink stays empty.
    for (int failAt = 0; failAt < whole.piecesTaken; ++failAt) {
        SCOPED_TRACE("piece " + std::to_string(failAt) + " refused");
        CountingSink sink{failAt, 0, {}};
        const quorvex_jpeg_sink cSink{&CountingSink::write, &sink};
        code = -1;
        EXPECT_EQ(quorvex_jpeg_encode(&rows, 100, &cSink, &code), 0);
        EXPECT_EQ(code, quorvex_jpeg_sink_refused_code());
        EXPECT_EQ(sink.piecesTaken, failAt) << "nothing is handed over after a refusal";
        const auto handedOver = static_cast<std::ptrdiff_t>(sink.bytes.size());
        // What was taken before the refusal must be the exact beginning of the complete file.
        EXPECT_EQ(sink.bytes, std::vector<std::uint8_t>(whole.bytes.begin(), whole.bytes.begin() + handedOver));
    }
}

TEST(JpegEncoder, WhatTheSinkThrowsReachesTheCallerUnchanged) {
    // A small picture (one pass) and a large one (stripes on several threads).
    for (const int side : {300, 2048}) {
        SCOPED_TRACE(std::to_string(side) + " pixels square");
        const platform::Raster raster = patternRaster(side, side, true);
        int pieces = 0;
        std::size_t received = 0;
        const std::string failure = test_support::failureOf([&] {
            formats::jpeg::encodeJpeg(raster, 100, [&](std::span<const std::uint8_t> bytes) {
                received += bytes.size();
                // The count goes up before the test, so any further call after the throw would
                // make it 3 and show in the check below.
                if (++pieces == 2) throw platform::Error("Cannot create file \"x\". No space left on device");
            });
        });
        EXPECT_EQ(failure, "Cannot create file \"x\". No space left on device");
        EXPECT_EQ(pieces, 2) << "no piece after the one that failed";
        EXPECT_GT(received, 0u);
    }
}

// A row filler that copies from a raster and checks the calls it gets against the
// bands of `bandRows` rows it was promised.
struct BandFiller {
    // Keeps a reference to the picture, not a copy, so the picture must outlive the filler. `rows`
    // must be above zero, as it is used as a divisor.
    BandFiller(const platform::Raster& picture, int rows) : raster(picture), bandRows(rows) {}

    const platform::Raster& raster;
    const int bandRows;
    // Guards the three counters, since stripes may be filled from several threads at once. It also
    // makes the filler impossible to copy.
    std::mutex mutex;
    int calls = 0;
    int rowsFilled = 0;
    int misfits = 0;

    void operator()(int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) {
        {
            // The lock covers the bookkeeping alone; the copying below runs outside it, so
            // concurrent calls can fill their own buffers side by side.
            const std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            rowsFilled += rowCount;
            const bool reachesEnd = firstRow + rowCount == raster.height();
            // A call must start on a band boundary and cover whole bands, except where it ends at
            // the bottom. With 1037 rows in bands of 8, a call for 5 rows from row 1032 is right,
            // as 1032 + 5 reaches the end; 5 rows from row 8 would be a misfit.
            if (firstRow % bandRows != 0 || rowCount <= 0 || (rowCount % bandRows != 0 && !reachesEnd) ||
                firstRow + rowCount > raster.height() || stride < static_cast<std::size_t>(raster.width()) * 3)
                ++misfits;
        }
        // Row 0 of `out` is row `firstRow` of the picture. Just width * 3 bytes are written per
        // row, so padding up to the stride is left alone.
        for (int y = 0; y < rowCount; ++y)
            std::memcpy(out + static_cast<std::size_t>(y) * stride, raster.constScanLine(firstRow + y),
                        static_cast<std::size_t>(raster.width()) * 3);
    }
};

// The filler is called through a lambda that holds it by reference, so the caller can read its
// counters afterwards. The sink appends without a lock and therefore depends on pieces arriving
// one at a time and in file order.
std::vector<std::uint8_t> encodedRows(const platform::Raster& raster, int bandRows, int quality, BandFiller& filler) {
    std::vector<std::uint8_t> file;
    formats::jpeg::encodeJpegRows(
        raster.width(), raster.height(), bandRows, quality,
        [&](int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) { filler(firstRow, rowCount, out, stride); },
        [&](std::span<const std::uint8_t> bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); });
    return file;
}

TEST(JpegEncoderRows, GiveTheBytesOfTheRasterEncodeInWholeBands) {
    // Small pictures are filled whole; large ones in stripes on the workers (or on one
    // worker where there is a single core), with a last band cut short by the bottom.
    struct Case {
        int width;
        int height;
        int bandRows;
        int quality;
    };
    const Case cases[] = {{1, 1, 8, 80},       {37, 21, 4, 50},      {300, 200, 16, 100}, {1500, 1037, 8, 80},
                          {2003, 1203, 4, 30}, {1024, 2050, 16, 95}, {4000, 300, 12, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", bands of " + std::to_string(c.bandRows) +
                     ", quality " + std::to_string(c.quality));
        const platform::Raster raster = patternRaster(c.width, c.height, true);
        // A new filler for each case, so the counters start at zero.
        BandFiller filler{raster, c.bandRows};
        const std::vector<std::uint8_t> file = encodedRows(raster, c.bandRows, c.quality, filler);
        EXPECT_EQ(file, jpeg_reference::encode(raster, c.quality));
        EXPECT_EQ(file, formats::jpeg::encodeJpeg(raster, c.quality));
        EXPECT_EQ(filler.misfits, 0) << "every call is whole bands";
        // The total alone would miss one row made twice and another left out; together with the
        // byte comparison above, such a mix-up shows.
        EXPECT_EQ(filler.rowsFilled, c.height) << "every row made once";
        // Compares areas: 1500x1037 is 1555500 pixels, which the 2003x1203 and 1024x2050 cases
        // also pass. 4000x300 has 1200000, so nothing is claimed about its number of calls.
        if (c.width * c.height >= 1500 * 1037) {
            EXPECT_GT(filler.calls, 1) << "a large picture is never filled whole";
        }
    }
}

TEST(JpegEncoderRows, FailuresReachTheCallerBeforeOrAsTheRowsAreMade) {
    // The sides libjpeg refuses fail as encodeJpeg fails for them, without a row made.
    struct Refused {
        int width;
        int height;
        const char* message;
    };
    for (const Refused& c : {Refused{0, 0, "JPEG error #32"}, Refused{0, 5, "JPEG error #32"},
                             Refused{65501, 16, "JPEG error #41"}, Refused{16, 65600, "JPEG error #41"}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Must stay 0: the size has to be refused before the filler is asked for anything.
        int calls = 0;
        const std::string failure = test_support::failureOf([&] {
            formats::jpeg::encodeJpegRows(
                c.width, c.height, 8, 80, [&](int, int, std::uint8_t*, std::size_t) { ++calls; },
                [](std::span<const std::uint8_t>) {});
        });
        EXPECT_EQ(failure, c.message);
        EXPECT_EQ(calls, 0);
    }
    // A filler that fails, for a picture filled whole and for one in stripes.
    for (const int side : {300, 2048}) {
        SCOPED_TRACE(std::to_string(side) + " pixels square");
        const std::string failure = test_support::failureOf([&] {
            formats::jpeg::encodeJpegRows(
                side, side, 8, 80,
                [&](int firstRow, int rowCount, std::uint8_t*, std::size_t) {
                    // True for the call whose rows include the middle one, row 150 or row 1024.
                    // The failure thus comes from inside the picture, when other stripes may
                    // already be under way.
                    if (firstRow <= side / 2 && side / 2 < firstRow + rowCount)
                        throw platform::Error("Not enough memory for the tiles");
                },
                [](std::span<const std::uint8_t>) {});
        });
        EXPECT_EQ(failure, "Not enough memory for the tiles");
    }
    // The size is acceptable here, so the band height of 0 is what gets refused. That is a wrong
    // argument and not a libjpeg failure, hence the different exception type.
    EXPECT_THROW(formats::jpeg::encodeJpegRows(
                     16, 16, 0, 80, [](int, int, std::uint8_t*, std::size_t) {}, [](std::span<const std::uint8_t>) {}),
                 std::invalid_argument);
}

}  // namespace
