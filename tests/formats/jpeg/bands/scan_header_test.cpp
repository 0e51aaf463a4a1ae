// The scan header as libjpeg reads it, checked against the file's own bytes, and the files
// whose data cannot be walked.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "formats/jpeg/bands/entropy_layout.h"
#include "tests/formats/jpeg/bands/jpeg_samples.h"
#include "tests/support/test_support.h"

namespace {

using formats::jpeg::bands::ScanHeader;
using jpeg_samples::SampleRecipe;

// Writes small JPEG files with libjpeg, alters some of them byte by byte, and checks what
// readScanHeader makes of them: the expected fields, or no header at all. Most tests start from
// this recipe, whose 70x45 pixels make 5 by 3 MCUs of 16x16, and change the recipe before writing
// or the bytes afterwards. firstMarker finds the segment to alter or measure. The last test also
// hands the headers that survive damage to scanEntropy, since a header that was accepted steers
// the walk.
SampleRecipe colour420() {
    SampleRecipe recipe;
    recipe.width = 70;
    recipe.height = 45;
    recipe.sampling = {{{2, 2}, {1, 1}, {1, 1}, {1, 1}}};
    return recipe;
}

// A plain search for the byte pair that does not follow segment lengths, so a pair inside a
// payload would match too. It returns file.size() when nothing is found, and at + 1 in the
// condition keeps an empty file from wrapping below zero.
std::size_t firstMarker(const std::vector<std::uint8_t>& file, std::uint8_t code) {
    for (std::size_t at = 0; at + 1 < file.size(); ++at)
        if (file[at] == 0xFF && file[at + 1] == code) return at;
    return file.size();
}

TEST(ScanHeader, ComesFromTheFrameAndScanAsWritten) {
    SampleRecipe recipe = colour420();
    // The factors differ between components and directions, so swapping either would show in the
    // checks below.
    recipe.sampling = {{{2, 1}, {1, 1}, {1, 2}, {1, 1}}};
    const std::vector<std::uint8_t> file = jpeg_samples::writeSample(recipe);
    const std::optional<ScanHeader> header = formats::jpeg::bands::readScanHeader(file);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 70);
    EXPECT_EQ(header->height, 45);
    EXPECT_EQ(header->restartInterval, 0);
    ASSERT_EQ(header->components.size(), 3u);
    const int expected[3][4] = {{2, 1, 0, 0}, {1, 1, 1, 1}, {1, 2, 1, 1}};  // libjpeg's tables: 0 for Y, 1 for Cb and Cr
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(header->components[c].horizontal, expected[c][0]) << c;
        EXPECT_EQ(header->components[c].vertical, expected[c][1]) << c;
        EXPECT_EQ(header->components[c].dcTable, expected[c][2]) << c;
        EXPECT_EQ(header->components[c].acTable, expected[c][3]) << c;
    }
    // Each direction takes its own maximum: 2 across from the first component and 2 down from the
    // third, giving 16x16 although no component is 2x2.
    EXPECT_EQ(header->mcuWidth(), 16);
    EXPECT_EQ(header->mcuHeight(), 16);
    for (int slot = 0; slot < 2; ++slot) {
        ASSERT_TRUE(header->dcTables[slot]);
        ASSERT_TRUE(header->acTables[slot]);
        int dcCodes = 0;
        int acCodes = 0;
        // counts[n] is the number of codes n bits long, starting at 1, so the sum must equal the
        // number of values.
        for (int n = 1; n <= 16; ++n) dcCodes += header->dcTables[slot]->counts[n];
        for (int n = 1; n <= 16; ++n) acCodes += header->acTables[slot]->counts[n];
        EXPECT_EQ(dcCodes, 12);  // the standard tables libjpeg writes
        // 16 zero runs times 10 sizes, plus the end-of-block and sixteen-zeros codes, make 162.
        EXPECT_EQ(acCodes, 162);
        EXPECT_EQ(header->dcTables[slot]->values.size(), 12u);
        EXPECT_EQ(header->acTables[slot]->values.size(), 162u);
    }
    // Slots that the file defines no table for stay empty.
    EXPECT_FALSE(header->dcTables[2]);
    EXPECT_FALSE(header->acTables[3]);

    // The scan's segment ends where the data begins (libjpeg writes nothing like a marker before it).
    const std::size_t sos = firstMarker(file, 0xDA);
    // The length field counts its own two bytes but not the marker's. With three components it is
    // 2 + 1 + 6 + 3 = 12, so the data starts 14 bytes after the marker's 0xFF.
    EXPECT_EQ(header->dataStart, sos + 2 + (static_cast<std::size_t>(file[sos + 2]) << 8 | file[sos + 3]));
}

TEST(ScanHeader, FrameHeightFieldIsTheOneLibjpegReads) {
    std::vector<std::uint8_t> file = jpeg_samples::writeSample(colour420());
    const std::optional<ScanHeader> header = formats::jpeg::bands::readScanHeader(file);
    ASSERT_TRUE(header);
    // In the frame segment the marker, the length and the precision byte come before the height,
    // which puts the 0xFF five bytes back.
    EXPECT_EQ(file[header->frameHeightAt - 5], 0xFF);
    EXPECT_EQ(file[header->frameHeightAt - 4], 0xC0);
    // The height is stored high byte first, so these two bytes read as 0x0123, or 291. The width
    // must stay 70, which shows that the offset covers the height alone.
    file[header->frameHeightAt] = 0x01;
    file[header->frameHeightAt + 1] = 0x23;
    const std::optional<ScanHeader> taller = formats::jpeg::bands::readScanHeader(file);
    ASSERT_TRUE(taller);
    EXPECT_EQ(taller->height, 0x123);
    EXPECT_EQ(taller->width, 70);
}

TEST(ScanHeader, MissingTableOfTheScanIsRefused) {
    // Without its tables libjpeg-turbo would take the standard ones; the walk does not guess.
    std::vector<std::uint8_t> file = jpeg_samples::writeSample(colour420());
    for (std::size_t dht = firstMarker(file, 0xC4); dht < file.size(); dht = firstMarker(file, 0xC4)) {
        const std::size_t length = static_cast<std::size_t>(file[dht + 2]) << 8 | file[dht + 3];
        // Removes the two marker bytes plus the length, which includes itself: a table segment of
        // length 31 loses 33 bytes. The search then starts over on the shorter file and ends the
        // loop when it returns the new size.
        file.erase(file.begin() + static_cast<std::ptrdiff_t>(dht), file.begin() + static_cast<std::ptrdiff_t>(dht + 2 + length));
    }
    EXPECT_FALSE(formats::jpeg::bands::readScanHeader(file));
}

struct RefusedHeader {
    std::string name;
    // A function rather than the bytes, so the file is built when its test runs and not while the
    // tests are being registered.
    std::function<std::vector<std::uint8_t>()> make;
};

void PrintTo(const RefusedHeader& refused, std::ostream* out) { *out << refused.name; }

std::vector<RefusedHeader> refusedHeaders() {
    const auto written = [](std::function<void(SampleRecipe&)> change) {
        // The change is captured by value, because the parameter is gone by the time the returned
        // function runs.
        return [change] {
            SampleRecipe recipe = colour420();
            change(recipe);
            return jpeg_samples::writeSample(recipe);
        };
    };
    return {
        {"progressive", written([](SampleRecipe& recipe) { recipe.progressive = true; })},
        {"arithmetic", written([](SampleRecipe& recipe) { recipe.arithmetic = true; })},
        {"one_scan_per_component", written([](SampleRecipe& recipe) { recipe.separateScans = true; })},
        {"empty", [] { return std::vector<std::uint8_t>{}; }},
        {"not_a_jpeg", [] { return std::vector<std::uint8_t>{'B', 'M', 0, 0, 0, 0}; }},
        {"tables_only",
         [] {
             // A start marker followed directly by the end marker: well-formed, but with no frame
             // or scan to read.
             return std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9};
         }},
        // libjpeg passes over stray bytes between segments with a warning; the walk of the markers does not.
        {"garbage_between_segments",
         [] {
             std::vector<std::uint8_t> file = jpeg_samples::writeSample(colour420());
             file.insert(file.begin() + static_cast<std::ptrdiff_t>(firstMarker(file, 0xC0)), {0x00, 0x11});
             return file;
         }},
        {"segment_longer_than_the_file",
         [] {
             std::vector<std::uint8_t> file = jpeg_samples::writeSample(colour420());
             // Keeps the scan marker, its length field and two bytes of payload, while the length
             // still announces the full segment.
             file.resize(firstMarker(file, 0xDA) + 6);
             return file;
         }},
    };
}

class RefusedHeaders : public testing::TestWithParam<RefusedHeader> {};

TEST_P(RefusedHeaders, GiveNoHeader) { EXPECT_FALSE(formats::jpeg::bands::readScanHeader(GetParam().make())); }

INSTANTIATE_TEST_SUITE_P(Files, RefusedHeaders, testing::ValuesIn(refusedHeaders()),
                         [](const testing::TestParamInfo<RefusedHeader>& param) { return param.param.name; });

TEST(ScanHeader, RestartIntervalIsRead) {
    SampleRecipe recipe = colour420();
    recipe.restartRows = 1;
    const std::optional<ScanHeader> everyRow = formats::jpeg::bands::readScanHeader(jpeg_samples::writeSample(recipe));
    ASSERT_TRUE(everyRow);
    EXPECT_EQ(everyRow->restartInterval, everyRow->mcusPerRow());
    // A positive row count takes precedence over the MCU interval in libjpeg, so it is cleared
    // before the interval of 3 is set.
    recipe.restartRows = 0;
    recipe.restartMcus = 3;
    const std::optional<ScanHeader> everyThird = formats::jpeg::bands::readScanHeader(jpeg_samples::writeSample(recipe));
    ASSERT_TRUE(everyThird);
    EXPECT_EQ(everyThird->restartInterval, 3);
}

// Every cut of the header, and every byte of it overwritten, is either refused or read within
// the file (the sanitizer builds watch the reads).
TEST(ScanHeader, CutOrDamagedHeadersStayInsideTheFile) {
    const std::vector<std::uint8_t> file = jpeg_samples::writeSample(colour420());
    const std::optional<ScanHeader> whole = formats::jpeg::bands::readScanHeader(file);
    ASSERT_TRUE(whole);
    for (std::size_t size = 0; size < whole->dataStart; ++size) {
        // Each cut lacks at least the last byte of the scan's segment, so none may give a header.
        // Copying into a vector of just that size lets a sanitizer notice a read past the cut.
        const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(formats::jpeg::bands::readScanHeader(cut)) << size << " bytes";
    }
    for (std::size_t at = 0; at < whole->dataStart; ++at)
        for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x7F}}) {
            // A fresh copy each time, so exactly one byte is overwritten. 0xFF in the high byte of
            // a length, for example, announces at least 65280 bytes, far more than the header
            // holds.
            std::vector<std::uint8_t> damaged = file;
            damaged[at] = value;
            const std::optional<ScanHeader> header = formats::jpeg::bands::readScanHeader(damaged);
            if (!header) continue;
            // Equality is allowed: the header may end exactly where the file does, leaving no
            // data.
            EXPECT_LE(header->dataStart, damaged.size());
            // Both height bytes must lie before the data, since the offset may be used to
            // overwrite them.
            EXPECT_LT(header->frameHeightAt + 1, header->dataStart);
            // Whatever header came out, walking with it stays inside the file too.
            (void)formats::jpeg::bands::scanEntropy(damaged, *header, 1);
            (void)formats::jpeg::bands::scanEntropy(damaged, *header, 3);
        }
}

}  // namespace
