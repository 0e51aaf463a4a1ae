// A band of MCU rows decoded from a stream of its own gives exactly the rows the whole
// decode gives, wherever the band starts and ends, in every sampling.
#include "formats/jpeg/bands/band_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/jpeg/bands/band_stream.h"
#include "formats/jpeg/bands/entropy_layout.h"
#include "tests/formats/jpeg/bands/band_fixtures.h"

namespace {

using namespace formats::jpeg::bands;

struct Cut {
    std::vector<std::uint8_t> file;
    ScanHeader header;
    EntropyLayout layout;
};

Cut cutOf(const bands_test::Recipe& recipe) {
    Cut cut{bands_test::makeJpeg(recipe), {}, {}};
    const auto header = readScanHeader(cut.file);
    EXPECT_TRUE(header) << recipe.name;
    if (!header) return cut;
    cut.header = *header;
    const auto layout = scanEntropy(cut.file, cut.header, 1);
    EXPECT_TRUE(layout) << recipe.name;
    if (layout) cut.layout = *layout;
    return cut;
}

// The picture decoded band by band, `perBand` MCU rows each, into one buffer.
std::vector<std::uint8_t> decodeInBands(const Cut& cut, int perBand, std::vector<int>& failedBands) {
    const std::size_t stride = static_cast<std::size_t>(cut.header.width) * 3;
    // Not zero: a row a band leaves out shows.
    std::vector<std::uint8_t> rgb(stride * static_cast<std::size_t>(cut.header.height), 0x5A);
    const int mcuRows = cut.header.mcuRows();
    for (int first = 0; first < mcuRows; first += perBand) {
        const int last = std::min(mcuRows, first + perBand);
        std::uint8_t* out = rgb.data() + static_cast<std::size_t>(first * cut.header.mcuHeight()) * stride;
        if (!decodeBand(cut.file, cut.header, cut.layout, first, last, out, stride)) failedBands.push_back(first);
    }
    return rgb;
}

TEST(BandDecoder, EveryBandGivesTheWholeDecodesRows) {
    for (const bands_test::Recipe& recipe : bands_test::colourRecipes()) {
        const Cut cut = cutOf(recipe);
        if (cut.layout.rows.empty()) continue;
        const bands_test::Decoded usual = bands_test::usualDecode(cut.file);
        ASSERT_EQ(usual.errorCode, 0) << recipe.name;
        const int mcuRows = cut.header.mcuRows();
        // With restart markers bands begin where intervals do.
        const int step = restartRowStep(cut.header);
        for (const int perBand : {step, 2 * step, 3 * step, mcuRows}) {
            SCOPED_TRACE(recipe.name + ", " + std::to_string(perBand) + " MCU rows a band of " + std::to_string(mcuRows));
            std::vector<int> failed;
            const std::vector<std::uint8_t> banded = decodeInBands(cut, perBand, failed);
            EXPECT_TRUE(failed.empty()) << "first failing band at MCU row " << failed.front();
            EXPECT_EQ(bands_test::firstDifferentRow(banded, usual.rgb, usual.width), -1);
        }
    }
}

TEST(BandDecoder, NeighbourRowsAreTakenForSubsampledFilesOnly) {
    struct Case {
        int h, v;
        bool needed;
    };
    for (const Case c : {Case{1, 1, false}, {2, 2, true}, {2, 1, true}, {1, 2, true}}) {
        bands_test::Recipe recipe;
        recipe.lumaHorizontal = c.h;
        recipe.lumaVertical = c.v;
        const auto header = readScanHeader(bands_test::makeJpeg(recipe));
        ASSERT_TRUE(header);
        EXPECT_EQ(needsNeighbourRows(*header), c.needed) << c.h << "x" << c.v;
    }
}

TEST(BandStream, IsRefusedWhenTheTablesCannotCarryThePredictors) {
    const bands_test::Recipe recipe = bands_test::dcTableWithoutZero();
    const Cut cut = cutOf(recipe);
    ASSERT_EQ(cut.header.mcuRows(), 6);
    ASSERT_EQ(cut.header.mcusPerRow(), 5);
    // Rows 1, 3, 5 start after the brighter block (one block carries it), rows 2 and 4 after
    // the darker one (two blocks overshoot and come back, an odd three remain).
    for (int first = 0; first < 6; ++first) {
        SCOPED_TRACE(first);
        const bool makeable = first == 0 || first % 2 == 1;
        EXPECT_EQ(makeBandStream(cut.file, cut.header, cut.layout, first, first + 1).has_value(), makeable);
    }
    // The bands that can be made still give the whole decode's rows.
    const bands_test::Decoded usual = bands_test::usualDecode(cut.file);
    std::vector<int> failed;
    const std::vector<std::uint8_t> banded = decodeInBands(cut, 1, failed);
    EXPECT_EQ(failed, (std::vector<int>{2, 4}));
    const std::size_t stride = static_cast<std::size_t>(usual.width) * 3;
    for (const int first : {0, 1, 3, 5}) {
        const auto at = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(first) * 8 * stride);
        EXPECT_TRUE(std::equal(banded.begin() + at, banded.begin() + at + static_cast<std::ptrdiff_t>(8 * stride),
                               usual.rgb.begin() + at))
            << "band at MCU row " << first;
    }
}

TEST(BandStream, WithRestartMarkersBeginsWhereAnIntervalDoes) {
    struct Case {
        int restartRows, restartMcus, step;
    };
    for (const Case c : {Case{1, 0, 1}, {2, 0, 2}, {0, 3, 3}, {0, 10, 2}, {0, 4, 4}}) {
        bands_test::Recipe recipe;
        recipe.width = 40;  // 5 MCUs a row
        recipe.height = 96;
        recipe.restartRows = c.restartRows;
        recipe.restartMcus = c.restartMcus;
        const Cut cut = cutOf(recipe);
        ASSERT_EQ(restartRowStep(cut.header), c.step) << c.restartRows << " rows, " << c.restartMcus << " MCUs";
        for (int first = 0; first < cut.header.mcuRows(); ++first) {
            const auto band = makeBandStream(cut.file, cut.header, cut.layout, first, cut.header.mcuRows());
            EXPECT_EQ(band.has_value(), first % c.step == 0) << first;
            // No dummy row: the predictors are 0 after a marker.
            if (band) {
                EXPECT_EQ(band->leadingRows, 0);
            }
        }
    }
    EXPECT_EQ(restartRowStep(cutOf(bands_test::Recipe{}).header), 1);
}

TEST(BandStream, HasTheBandsHeightAndEndsTheData) {
    bands_test::Recipe recipe;
    recipe.width = 40;
    recipe.height = 45;  // 6 MCU rows of 8, the last of 5 pixels
    const Cut cut = cutOf(recipe);
    ASSERT_EQ(cut.header.mcuRows(), 6);
    struct Case {
        int first, last, leading, height;
    };
    for (const Case c : {Case{0, 2, 0, 16}, {2, 4, 8, 24}, {4, 6, 8, 8 + 13}, {0, 6, 0, 45}, {5, 6, 8, 8 + 5}}) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        const auto band = makeBandStream(cut.file, cut.header, cut.layout, c.first, c.last);
        ASSERT_TRUE(band);
        EXPECT_EQ(band->leadingRows, c.leading);
        EXPECT_EQ(band->height, c.height);
        const std::vector<std::uint8_t>& bytes = band->bytes;
        EXPECT_EQ((bytes[cut.header.frameHeightAt] << 8) | bytes[cut.header.frameHeightAt + 1], c.height);
        // The header is the file's but for the height; the data ends in EOI.
        EXPECT_TRUE(std::equal(cut.file.begin(), cut.file.begin() + static_cast<std::ptrdiff_t>(cut.header.frameHeightAt),
                               bytes.begin()));
        ASSERT_GE(bytes.size(), cut.header.dataStart + 2);
        EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
        EXPECT_EQ(bytes.back(), 0xD9);
        // No marker inside the data: every 0xFF is stuffed.
        for (std::size_t i = cut.header.dataStart; i + 2 < bytes.size(); ++i) {
            if (bytes[i] == 0xFF) {
                ASSERT_EQ(bytes[i + 1], 0x00) << "at " << i;
            }
        }
    }
    // Bands that do not fit the file's rows are refused.
    for (const auto& [first, last] : {std::pair{-1, 2}, {3, 3}, {4, 2}, {0, 7}})
        EXPECT_FALSE(makeBandStream(cut.file, cut.header, cut.layout, first, last)) << first << ".." << last;
    EntropyLayout shorter = cut.layout;
    shorter.rows.pop_back();
    EXPECT_FALSE(makeBandStream(cut.file, cut.header, shorter, 0, 2));
}

}  // namespace
