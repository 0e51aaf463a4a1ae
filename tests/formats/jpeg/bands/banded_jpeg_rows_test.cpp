// The rows of a JPEG decoded in bands on several threads are JpegRowDecoder's rows, with
// its failures, for every file: those cut in bands and those that fall back, wholly or
// from a band on.
#include "formats/jpeg/bands/banded_jpeg_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "formats/jpeg/bands/band_stream.h"
#include "tests/formats/jpeg/bands/band_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using formats::jpeg::bands::BandedJpegRows;
using formats::jpeg::bands::BandOptions;

struct Banded {
    int errorCode = 0;
    int bandedRows = 0;
    std::vector<int> published;
    std::vector<std::uint8_t> rgb;  // the published rows
};

Banded decodeBanded(const std::vector<std::uint8_t>& file, BandOptions options) {
    BandedJpegRows rows(file, options);
    Banded result;
    if (rows.errorCode() != 0) {
        result.errorCode = rows.errorCode();
        return result;
    }
    const std::size_t stride = static_cast<std::size_t>(rows.width()) * 3;
    std::vector<std::uint8_t> rgb(stride * static_cast<std::size_t>(rows.height()), 0x5A);
    result.errorCode = rows.decode(
        rgb.data(), stride, [&](int n) { result.published.push_back(n); }, [] { return false; });
    result.bandedRows = rows.bandedRows();
    const int handedOn = result.published.empty() ? 0 : result.published.back();
    rgb.resize(static_cast<std::size_t>(handedOn) * stride);
    result.rgb = std::move(rgb);
    return result;
}

// The same rows and failure as the usual decode; the counts handed on grow and reach
// every row when there is no failure.
void expectUsualRows(const std::vector<std::uint8_t>& file, const Banded& banded) {
    const bands_test::Decoded usual = bands_test::usualDecode(file);
    EXPECT_EQ(banded.errorCode, usual.errorCode);
    for (std::size_t i = 1; i < banded.published.size(); ++i) EXPECT_LT(banded.published[i - 1], banded.published[i]);
    if (usual.errorCode == 0) {
        ASSERT_FALSE(banded.published.empty());
        EXPECT_EQ(banded.published.back(), usual.height);
    }
    // Rows handed on are never past what the usual decode got to.
    EXPECT_LE(banded.rgb.size(), usual.rgb.size());
    EXPECT_EQ(
        bands_test::firstDifferentRow(
            banded.rgb, {usual.rgb.begin(), usual.rgb.begin() + static_cast<std::ptrdiff_t>(banded.rgb.size())}, usual.width),
        -1);
}

TEST(BandedJpegRows, CleanColourFilesComeInBandsWithTheUsualRows) {
    for (const bands_test::Recipe& recipe : bands_test::colourRecipes()) {
        const std::vector<std::uint8_t> file = bands_test::makeJpeg(recipe);
        for (const BandOptions options : {BandOptions{1, 8, false}, BandOptions{4, 8, false}, BandOptions{3, 40, false},
                                          BandOptions{8, 0, false}, BandOptions{4, 8, true}, BandOptions{2, 16, true}}) {
            SCOPED_TRACE(recipe.name + ", " + std::to_string(options.threads) + " threads, bands of " +
                         std::to_string(options.bandRows) + " rows" + (options.leadWhileWalking ? ", a lead" : ""));
            const Banded banded = decodeBanded(file, options);
            expectUsualRows(file, banded);
            // A file of one band is decoded the usual way; every other one in bands (these
            // files are small: bands of the least height unless told), but for the bands a
            // lead decodes the usual way while the data is walked.
            // With restart markers, bands are whole steps from one interval's start to the next.
            const int mcuHeight = 8 * recipe.lumaVertical;
            const int step = formats::jpeg::bands::restartRowStep(*formats::jpeg::bands::readScanHeader(file));
            const int bandRows = options.bandRows > 0 ? options.bandRows : 128;
            const int perBand = ((bandRows + mcuHeight - 1) / mcuHeight + step - 1) / step * step * mcuHeight;
            if (options.leadWhileWalking)
                EXPECT_LE(banded.bandedRows, recipe.height);
            else
                EXPECT_EQ(banded.bandedRows, recipe.height > perBand ? recipe.height : 0);
        }
    }
}

TEST(BandedJpegRows, BandsAreHandedOnAsTheirPrefixGrows) {
    bands_test::Recipe recipe;
    recipe.width = 64;
    recipe.height = 100;  // 13 MCU rows, the last of 4 pixels
    const std::vector<std::uint8_t> file = bands_test::makeJpeg(recipe);
    const Banded banded = decodeBanded(file, BandOptions{1, 16, false});
    // One thread takes the bands in order: each is handed on as it ends.
    EXPECT_EQ(banded.published, (std::vector<int>{16, 32, 48, 64, 80, 96, 100}));
    EXPECT_EQ(banded.bandedRows, 100);
}

std::vector<std::uint8_t> dataFile(const std::string& name) {
    return test_support::readBytes(test_support::sourceDir() / "tests/data/jpeg" / name);
}

// A copy with the bytes from `at` on replaced.
std::vector<std::uint8_t> withTail(std::vector<std::uint8_t> file, std::size_t at, const std::vector<std::uint8_t>& tail) {
    file.resize(at);
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

TEST(BandedJpegRows, OtherFilesFallBackToTheUsualDecode) {
    bands_test::Recipe colour;
    colour.width = 120;
    colour.height = 90;
    const std::vector<std::uint8_t> clean = bands_test::makeJpeg(colour);
    const std::size_t middle = clean.size() / 2;
    std::vector<std::uint8_t> flipped = clean;
    for (std::size_t i = middle; i < middle + 40; i += 3) flipped[i] ^= 0x5A;
    bands_test::Recipe gray = colour, progressive = colour;
    gray.gray = true;
    progressive.progressive = true;
    enum class Bands { None, SomeFromTheTop, Any };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        Bands bands;
    };
    const Case cases[] = {
        {"grayscale (dithered)", bands_test::makeJpeg(gray), Bands::None},
        {"progressive", bands_test::makeJpeg(progressive), Bands::None},
        {"four components (refused at the start)", dataFile("pil_sample_cmyk.jpg"), Bands::None},
        {"cut in the middle of the data", withTail(clean, middle, {}), Bands::None},
        // Damage the codes still make sense of is decoded alike in bands and whole.
        {"damaged in the middle of the data", flipped, Bands::Any},
        {"a marker in the data", withTail(clean, middle, {0xFF, 0xC4, 0x00, 0x03, 0x11, 0xFF, 0xD9}), Bands::None},
        {"damaged after the data (fails at the end)",
         withTail(clean, clean.size() - 2, {0xFF, 0xC4, 0x00, 0x03, 0x11, 0xFF, 0xD9}), Bands::None},
        {"no end marker", withTail(clean, clean.size() - 2, {}), Bands::None},
        {"empty", {}, Bands::None},
        {"DC table without category 0 (fails from a band on)", bands_test::makeJpeg(bands_test::dcTableWithoutZero()),
         Bands::SomeFromTheTop},
    };
    for (const Case& c : cases) {
        for (const BandOptions options : {BandOptions{1, 8, false}, BandOptions{5, 8, false}, BandOptions{5, 8, true}}) {
            // How far a lead gets while the data is walked varies from run to run (it may
            // even meet a failure at the file's end first): a few runs of each.
            for (int run = 0; run < (options.leadWhileWalking ? 20 : 1); ++run) {
                SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(options.threads) + " threads" +
                             (options.leadWhileWalking ? ", a lead, run " + std::to_string(run) : ""));
                const Banded banded = decodeBanded(c.file, options);
                expectUsualRows(c.file, banded);
                if (c.bands == Bands::SomeFromTheTop) {
                    // A lead's bands come the usual way, so it may have none from streams.
                    if (!options.leadWhileWalking) {
                        EXPECT_GT(banded.bandedRows, 0);
                    }
                    EXPECT_LT(banded.bandedRows, 48);
                } else if (c.bands == Bands::None) {
                    EXPECT_EQ(banded.bandedRows, 0);
                }
            }
        }
    }
}

TEST(BandedJpegRows, StopsBetweenBandsWhenAsked) {
    bands_test::Recipe recipe;
    recipe.height = 200;
    const std::vector<std::uint8_t> file = bands_test::makeJpeg(recipe);
    for (const int threads : {1, 4}) {
        BandedJpegRows rows(file, BandOptions{threads, 8, true});
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(rows.width()) * 3 * 200);
        std::vector<int> published;
        std::atomic<bool> stop{false};
        EXPECT_EQ(rows.decode(
                      rgb.data(), static_cast<std::size_t>(rows.width()) * 3,
                      [&](int n) {
                          published.push_back(n);
                          stop = true;
                      },
                      [&] { return stop.load(); }),
                  0);
        // Bands under way end; no new one starts, and nothing is decoded the usual way.
        ASSERT_FALSE(published.empty());
        EXPECT_LT(published.back(), 200) << threads << " threads";
    }
}

}  // namespace
