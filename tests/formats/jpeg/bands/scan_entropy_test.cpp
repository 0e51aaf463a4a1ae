// The entropy layout of generated files held to what libjpeg itself decodes from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/parallel_walk.h"
#include "tests/formats/jpeg/bands/jpeg_samples.h"

namespace {

using formats::jpeg::bands::EntropyLayout;
using formats::jpeg::bands::ScanHeader;
using jpeg_samples::SampleSpec;

constexpr int kThreadCounts[] = {1, 2, 3, 7, 15, 64};

SampleSpec sample(std::string name, int width, int height, int components, std::array<jpeg_samples::Sampling, 4> sampling,
                  int quality = 75, bool optimize = false) {
    SampleSpec spec;
    spec.name = std::move(name);
    spec.width = width;
    spec.height = height;
    spec.components = components;
    spec.sampling = sampling;
    spec.quality = quality;
    spec.optimize = optimize;
    return spec;
}

constexpr std::array<jpeg_samples::Sampling, 4> k444{{{1, 1}, {1, 1}, {1, 1}, {1, 1}}};
constexpr std::array<jpeg_samples::Sampling, 4> k420{{{2, 2}, {1, 1}, {1, 1}, {1, 1}}};
constexpr std::array<jpeg_samples::Sampling, 4> k422{{{2, 1}, {1, 1}, {1, 1}, {1, 1}}};
constexpr std::array<jpeg_samples::Sampling, 4> k440{{{1, 2}, {1, 1}, {1, 1}, {1, 1}}};
constexpr std::array<jpeg_samples::Sampling, 4> k411{{{4, 1}, {1, 1}, {1, 1}, {1, 1}}};
constexpr std::array<jpeg_samples::Sampling, 4> kOdd{{{3, 2}, {1, 1}, {1, 2}, {1, 1}}};
constexpr std::array<jpeg_samples::Sampling, 4> kCmyk{{{2, 2}, {1, 1}, {1, 1}, {2, 2}}};

std::vector<SampleSpec> layoutSamples() {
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
    };
}

class ScanEntropyOnSamples : public testing::TestWithParam<SampleSpec> {};

// The predictor a row starts with is the component's DC in the last block of the MCU before it.
int expectedPredictor(const jpeg_samples::DcValues& values, const ScanHeader& header, int component, int row) {
    if (row == 0) return 0;
    const auto& blocks = values.dc[component];
    if (header.components.size() == 1) return blocks[row - 1][header.mcusPerRow() - 1];
    const int h = header.components[component].horizontal;
    const int v = header.components[component].vertical;
    return blocks[row * v - 1][header.mcusPerRow() * h - 1];
}

TEST_P(ScanEntropyOnSamples, RowStartsCarryLibjpegsPredictorsAndEndAtTheImageEnd) {
    const SampleSpec& spec = GetParam();
    const std::vector<std::uint8_t> file = jpeg_samples::writeSample(spec);
    const std::optional<ScanHeader> header = formats::jpeg::bands::readScanHeader(file);
    ASSERT_TRUE(header);
    ASSERT_EQ(header->components.size(), static_cast<std::size_t>(spec.components));

    const std::optional<EntropyLayout> layout = formats::jpeg::bands::scanEntropy(file, *header, 1);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->rows.size(), static_cast<std::size_t>(header->mcuRows()));
    EXPECT_EQ(layout->rows[0].position, (formats::jpeg::bands::BitPosition{header->dataStart, 0}));

    const jpeg_samples::DcValues values = jpeg_samples::readDcValues(file);
    EXPECT_EQ(header->mcusPerRow(), values.mcusPerRow);
    EXPECT_EQ(header->mcuRows(), values.mcuRows);
    for (int row = 0; row < header->mcuRows(); ++row)
        for (int c = 0; c < spec.components; ++c)
            ASSERT_EQ(layout->rows[row].dcPredictors[c], expectedPredictor(values, *header, c, row))
                << "row " << row << " component " << c;
    for (int row = 1; row < header->mcuRows(); ++row) {
        const auto& before = layout->rows[row - 1].position;
        const auto& at = layout->rows[row].position;
        EXPECT_TRUE(before.byte < at.byte || (before.byte == at.byte && before.bit < at.bit)) << "row " << row;
    }

    // libjpeg pads the last byte with 1-bits and writes EOI right after it.
    std::size_t eoi = file.size() - 2;
    while (!(file[eoi] == 0xFF && file[eoi + 1] == 0xD9)) --eoi;
    EXPECT_EQ(layout->endMarker, eoi);
    if (layout->end.bit == 0) {
        EXPECT_EQ(layout->end.byte, eoi);
    } else {
        const unsigned padding = (1u << (8 - layout->end.bit)) - 1;
        EXPECT_EQ(file[layout->end.byte] & padding, padding);
        EXPECT_EQ(layout->end.byte + (file[layout->end.byte] == 0xFF ? 2 : 1), eoi);
    }
}

TEST_P(ScanEntropyOnSamples, EveryThreadCountFindsTheSameLayout) {
    const std::vector<std::uint8_t> file = jpeg_samples::writeSample(GetParam());
    const std::optional<ScanHeader> header = formats::jpeg::bands::readScanHeader(file);
    ASSERT_TRUE(header);
    const std::optional<EntropyLayout> sequential = formats::jpeg::bands::scanEntropy(file, *header, 1);
    ASSERT_TRUE(sequential);
    // The small files would be walked on one thread: the chunks are forced.
    for (int chunks : kThreadCounts)
        EXPECT_EQ(formats::jpeg::bands::scanEntropyInChunks(file, *header, chunks), sequential) << chunks << " chunks";
    for (int threads : kThreadCounts)
        EXPECT_EQ(formats::jpeg::bands::scanEntropy(file, *header, threads), sequential) << threads << " threads";
}

INSTANTIATE_TEST_SUITE_P(Files, ScanEntropyOnSamples, testing::ValuesIn(layoutSamples()),
                         [](const testing::TestParamInfo<SampleSpec>& param) { return param.param.name; });

}  // namespace
