// The entropy layout of generated files held to what libjpeg itself decodes from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/parallel_walk.h"
#include "tests/formats/jpeg/bands/jpeg_samples.h"
#include "tests/support/test_support.h"

namespace {

using formats::jpeg::bands::EntropyLayout;
using formats::jpeg::bands::ScanHeader;
using jpeg_samples::SampleRecipe;

// Walks the entropy-coded data of JPEG files and checks the layout found: where the data of each
// MCU row starts, the DC predictors it starts with and where the scan ends. Generated samples and
// files from the test data directory go through readScanHeader first, because scanEntropy needs
// its header. The one-thread layout is held to libjpeg's DC values in expectLibjpegsLayout. It
// then serves as the reference for walks split into the numbers of chunks and threads listed here.
constexpr int kThreadCounts[] = {1, 2, 3, 7, 15, 64};

SampleRecipe sample(std::string name, int width, int height, int components, std::array<jpeg_samples::Sampling, 4> sampling,
                    int quality = 75, bool optimize = false) {
    SampleRecipe recipe;
    recipe.name = std::move(name);
    recipe.width = width;
    recipe.height = height;
    recipe.components = components;
    recipe.sampling = sampling;
    recipe.quality = quality;
    recipe.optimize = optimize;
    return recipe;
}

// Works on its own copy of the recipe. The callers set one of the two values and leave the other
// 0; one restart row at 150 pixels of 4:2:0 comes to an interval of 10 MCUs.
SampleRecipe restarting(SampleRecipe recipe, int rows, int mcus) {
    recipe.restartRows = rows;
    recipe.restartMcus = mcus;
    return recipe;
}

// Each pair is a component's horizontal and vertical factor. The largest factor in each direction,
// times 8, gives the MCU size, so this one is 8x8.
constexpr std::array<jpeg_samples::Sampling, 4> k444{{{1, 1}, {1, 1}, {1, 1}, {1, 1}}};
// The MCU is 16x16 pixels, so a 130x93 picture has 9 MCUs in a row and 6 rows, with the last of
// each only partly covered.
constexpr std::array<jpeg_samples::Sampling, 4> k420{{{2, 2}, {1, 1}, {1, 1}, {1, 1}}};
constexpr std::array<jpeg_samples::Sampling, 4> k422{{{2, 1}, {1, 1}, {1, 1}, {1, 1}}};
constexpr std::array<jpeg_samples::Sampling, 4> k440{{{1, 2}, {1, 1}, {1, 1}, {1, 1}}};
constexpr std::array<jpeg_samples::Sampling, 4> k411{{{4, 1}, {1, 1}, {1, 1}, {1, 1}}};
// The MCU is 24x16 pixels and holds 6 + 1 + 2 = 9 blocks; the third component has two block rows
// per MCU but only one block across.
constexpr std::array<jpeg_samples::Sampling, 4> kOdd{{{3, 2}, {1, 1}, {1, 2}, {1, 1}}};
// 4 + 1 + 1 + 4 = 10 blocks, the most that JPEG allows in one interleaved MCU.
constexpr std::array<jpeg_samples::Sampling, 4> kCmyk{{{2, 2}, {1, 1}, {1, 1}, {2, 2}}};

// The restart samples reach different cases of expectedPredictor. At 150x100 in 4:2:0 there are 10
// MCUs per row and 7 rows: an interval of 10 resets every row, while one of 7 puts its markers
// inside rows, as none of 10, 20 up to 60 divides by 7. The 40x40 sample has 9 MCUs, so an
// interval of 1000 is never reached.
std::vector<SampleRecipe> layoutSamples() {
    return {
        sample("444_q92", 123, 77, 3, k444, 92),
        sample("420_q75", 130, 93, 3, k420),
        sample("422_q75", 101, 40, 3, k422),
        sample("440_q75", 40, 101, 3, k440),
        sample("411_q50", 97, 33, 3, k411, 50),
        sample("odd_factors", 77, 61, 3, kOdd),
        sample("cmyk", 50, 45, 4, kCmyk),
        sample("gray", 99, 70, 1, k444),
        sample("gray_sampled_2x2", 35, 29, 1, k420),
        sample("one_pixel", 1, 1, 3, k420),
        sample("one_pixel_gray", 1, 1, 1, k444),
        sample("one_mcu_row", 300, 9, 3, k420),
        sample("wide", 2000, 17, 3, k422),
        sample("tall", 9, 1500, 1, k444),
        sample("q100", 96, 96, 3, k444, 100),
        sample("q10", 96, 96, 3, k420, 10),
        sample("optimized_420", 150, 80, 3, k420, 85, true),
        sample("optimized_gray", 150, 80, 1, k444, 95, true),
        sample("larger_444", 512, 384, 3, k444, 98),
        restarting(sample("restart_every_row", 150, 100, 3, k420), 1, 0),
        restarting(sample("restart_every_7_mcus", 150, 100, 3, k420), 0, 7),
        restarting(sample("restart_every_mcu_gray", 61, 40, 1, k444), 0, 1),
        restarting(sample("restart_every_3_rows_optimized", 333, 250, 3, k422, 90, true), 3, 0),
        restarting(sample("restart_longer_than_the_scan", 40, 40, 3, k420), 0, 1000),
    };
}

class ScanEntropyOnSamples : public testing::TestWithParam<SampleRecipe> {};

// The predictor a row starts with is the component's DC in the last block of the MCU before it.
int expectedPredictor(const jpeg_samples::DcValues& values, const ScanHeader& header, int component, int row) {
    // No MCU precedes the first row, and the row - 1 indices below would be negative.
    if (row == 0) return 0;
    // After a restart marker the predictors start again from 0.
    if (header.restartInterval != 0 && row * header.mcusPerRow() % header.restartInterval == 0) return 0;
    // Indexed by block row, then by block within that row.
    const auto& blocks = values.dc[component];
    // A scan of one component is not interleaved: its MCU is a single block whatever the sampling
    // factors say, so MCU rows and block rows are the same.
    if (header.components.size() == 1) return blocks[row - 1][header.mcusPerRow() - 1];
    const int h = header.components[component].horizontal;
    const int v = header.components[component].vertical;
    // Blocks of an MCU are coded left to right, then down, so its last one is at the bottom right.
    // For row 3 with 2x2 factors and 9 MCUs per row that is blocks[5][17]. At a width of 130
    // pixels only blocks 0 to 16 cover the picture, so the DC values must include the padding
    // blocks.
    return blocks[row * v - 1][header.mcusPerRow() * h - 1];
}

// The layout of a file libjpeg wrote or reads without complaint, against libjpeg's own
// coefficients and the file's EOI found from its end.
void expectLibjpegsLayout(const std::vector<std::uint8_t>& file, const ScanHeader& header, const EntropyLayout& layout) {
    // The row loops below index by mcuRows(), so a wrong count has to stop here. A failed ASSERT
    // leaves only this function; the calling test goes on.
    ASSERT_EQ(layout.rows.size(), static_cast<std::size_t>(header.mcuRows()));
    EXPECT_EQ(layout.rows[0].position, (formats::jpeg::bands::BitPosition{header.dataStart, 0}));

    const jpeg_samples::DcValues values = jpeg_samples::readDcValues(file);
    EXPECT_EQ(header.mcusPerRow(), values.mcusPerRow);
    EXPECT_EQ(header.mcuRows(), values.mcuRows);
    for (int row = 0; row < header.mcuRows(); ++row)
        for (int c = 0; c < static_cast<int>(header.components.size()); ++c)
            ASSERT_EQ(layout.rows[row].dcPredictors[c], expectedPredictor(values, header, c, row))
                << "row " << row << " component " << c;
    for (int row = 1; row < header.mcuRows(); ++row) {
        const auto& before = layout.rows[row - 1].position;
        const auto& at = layout.rows[row].position;
        // Rows may share a byte, since only restarts and the scan's end align to bytes. The order
        // is still strict, because every block takes at least one bit.
        EXPECT_TRUE(before.byte < at.byte || (before.byte == at.byte && before.bit < at.bit)) << "row " << row;
    }

    // Encoders pad the last byte with 1-bits and write EOI right after it.
    std::size_t eoi = file.size() - 2;
    while (!(file[eoi] == 0xFF && file[eoi + 1] == 0xD9)) --eoi;
    // Searching backwards passes over bytes after the EOI and meets the picture's own EOI before
    // one of a thumbnail embedded in the header.
    EXPECT_EQ(layout.endMarker, eoi);
    if (layout.end.bit == 0) {
        // The last code filled its byte, so there is no padding to check.
        EXPECT_EQ(layout.end.byte, eoi);
    } else {
        // Bits count from the top of the byte: with end.bit at 3, five bits are left and the mask
        // is 0x1F.
        const unsigned padding = (1u << (8 - layout.end.bit)) - 1;
        EXPECT_EQ(file[layout.end.byte] & padding, padding);
        // A last byte that comes out as 0xFF is followed by a stuffed 0x00, which moves the EOI
        // one byte further.
        EXPECT_EQ(layout.end.byte + (file[layout.end.byte] == 0xFF ? 2 : 1), eoi);
    }
}

TEST_P(ScanEntropyOnSamples, RowStartsCarryLibjpegsPredictorsAndEndAtTheImageEnd) {
    const SampleRecipe& recipe = GetParam();
    const std::vector<std::uint8_t> file = jpeg_samples::writeSample(recipe);
    const std::optional<ScanHeader> header = formats::jpeg::bands::readScanHeader(file);
    ASSERT_TRUE(header);
    ASSERT_EQ(header->components.size(), static_cast<std::size_t>(recipe.components));
    const std::optional<EntropyLayout> layout = formats::jpeg::bands::scanEntropy(file, *header, 1);
    ASSERT_TRUE(layout);
    expectLibjpegsLayout(file, *header, *layout);
}

// Pairing each chunk count with two threads also covers 64 chunks waiting for 2 threads and a
// single chunk with a thread to spare. The optionals are compared whole, so a chunked walk that
// gives up fails as well.
TEST_P(ScanEntropyOnSamples, EveryThreadCountFindsTheSameLayout) {
    const std::vector<std::uint8_t> file = jpeg_samples::writeSample(GetParam());
    const std::optional<ScanHeader> header = formats::jpeg::bands::readScanHeader(file);
    ASSERT_TRUE(header);
    const std::optional<EntropyLayout> sequential = formats::jpeg::bands::scanEntropy(file, *header, 1);
    ASSERT_TRUE(sequential);
    // The small files would be walked on one thread: the chunks are forced.
    for (int chunks : kThreadCounts)
        for (int threads : {chunks, 2})
            EXPECT_EQ(formats::jpeg::bands::scanEntropyInChunks(file, *header, chunks, threads), sequential)
                << chunks << " chunks on " << threads << " threads";
    for (int threads : kThreadCounts)
        EXPECT_EQ(formats::jpeg::bands::scanEntropy(file, *header, threads), sequential) << threads << " threads";
}

// The recipe's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, ScanEntropyOnSamples, testing::ValuesIn(layoutSamples()),
                         [](const testing::TestParamInfo<SampleRecipe>& param) { return param.param.name; });

// Files of other encoders and of libjpeg's own tests: which are walked, and that those walked
// agree with libjpeg and with themselves on any number of chunks.
struct SharedFile {
    const char* path;
    // False expects no layout, whether the header or the walk itself is refused.
    bool walked;
};

// Without this GoogleTest would print the struct's raw bytes, pointer included.
void PrintTo(const SharedFile& shared, std::ostream* out) { *out << shared.path; }

class SharedFiles : public testing::TestWithParam<SharedFile> {};

TEST_P(SharedFiles, AreWalkedAsLibjpegDecodesThemOrRefused) {
    REQUIRE_TESTDATA();
    const std::vector<std::uint8_t> file = test_support::readBytes(test_support::testdataDir() / GetParam().path);
    const std::optional<ScanHeader> header = formats::jpeg::bands::readScanHeader(file);
    const std::optional<EntropyLayout> layout = header ? formats::jpeg::bands::scanEntropy(file, *header, 1) : std::nullopt;
    // Past this line an empty layout is the expected refusal, so the early return below is a pass.
    ASSERT_EQ(layout.has_value(), GetParam().walked);
    if (!layout) return;
    expectLibjpegsLayout(file, *header, *layout);
    for (int chunks : kThreadCounts)
        EXPECT_EQ(formats::jpeg::bands::scanEntropyInChunks(file, *header, chunks, chunks), layout) << chunks << " chunks";
}

INSTANTIATE_TEST_SUITE_P(
    Testdata, SharedFiles,
    testing::Values(SharedFile{"jpeg/libjpeg-turbo/testorig.jpg", true}, SharedFile{"jpeg/libjpeg-turbo/testimgint.jpg", true},
                    SharedFile{"jpeg/libjpeg-turbo/testimgflt.jpg", true},
                    SharedFile{"jpeg/libjpeg-turbo/testimgfst100.jpg", true},
                    SharedFile{"jpeg/libjpeg-turbo/testimggray.jpg", true},
                    SharedFile{"jpeg/libjpeg-turbo/testimgcrop.jpg", true}, SharedFile{"jpeg/pillow/hopper.jpg", true},
                    SharedFile{"jpeg/pillow/hopper_gray.jpg", true}, SharedFile{"jpeg/pillow/hopper_16bit_qtables.jpg", true},
                    SharedFile{"jpeg/pillow/icc-after-SOF.jpg", true},
                    // Progressive, arithmetic, 12-bit.
                    SharedFile{"jpeg/libjpeg-turbo/testimgp.jpg", false}, SharedFile{"jpeg/libjpeg-turbo/testimgari.jpg", false},
                    SharedFile{"jpeg/libjpeg-turbo/monkey12.jpg", false},
                    // Restart markers every 13 MCUs.
                    SharedFile{"jpeg/pillow/pil_sample_rgb.jpg", true}, SharedFile{"jpeg/pillow/pil_sample_cmyk.jpg", true},
                    // Stray bytes between the header's segments.
                    SharedFile{"jpeg/pillow/jpeg_ff00_header.jpg", false}, SharedFile{"jpeg/pillow/junk_jpeg_header.jpg", false}),
    [](const testing::TestParamInfo<SharedFile>& param) {
        // Only the stem is kept and its other characters become underscores: icc-after-SOF.jpg
        // gives icc_after_SOF. Files with the same stem in two directories would clash.
        std::string name = std::filesystem::path(param.param.path).stem().string();
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

}  // namespace
