// Entropy-coded data that cannot be cut at its rows: every walk, on any number of chunks,
// gives nullopt, and data just inside the rules is still walked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/parallel_walk.h"
#include "tests/formats/jpeg/bands/handmade_jpeg.h"
#include "tests/formats/jpeg/bands/jpeg_samples.h"

namespace {

using formats::jpeg::bands::BitPosition;
using formats::jpeg::bands::EntropyLayout;
using formats::jpeg::bands::McuRowStart;
using formats::jpeg::bands::ScanHeader;

// The handmade files hold only a few data bytes, so the larger counts there ask for more chunks
// than there are bytes.
constexpr int kChunkCounts[] = {1, 2, 3, 7, 15, 64};

// The layouts of every chunk count, which must all agree.
std::optional<EntropyLayout> agreedLayout(const std::vector<std::uint8_t>& file) {
    const std::optional<ScanHeader> header = formats::jpeg::bands::readScanHeader(file);
    if (!header) {
        // A refused header and refused data both give nullopt. The failure recorded here keeps a
        // broken header from passing as an expected refusal.
        ADD_FAILURE() << "header refused";
        return std::nullopt;
    }
    // One chunk on one thread is the reference. Comparing optionals also demands that every other
    // split refuses whatever this one refuses.
    const std::optional<EntropyLayout> sequential = formats::jpeg::bands::scanEntropyInChunks(file, *header, 1, 1);
    for (int chunks : kChunkCounts)
        for (int threads : {chunks, 2})
            EXPECT_EQ(formats::jpeg::bands::scanEntropyInChunks(file, *header, chunks, threads), sequential)
                << chunks << " chunks on " << threads << " threads";
    EXPECT_EQ(formats::jpeg::bands::scanEntropy(file, *header, 15), sequential);
    return sequential;
}

// Offset of the last FF D9, searched from the end. The file must contain one, since the loop has
// no other stop.
std::size_t eoiOffset(const std::vector<std::uint8_t>& file) {
    std::size_t at = file.size() - 2;
    while (!(file[at] == 0xFF && file[at + 1] == 0xD9)) --at;
    return at;
}

// A change that must make the walk fail. `header` and `layout` describe the file before the
// change, so their offsets stop matching once bytes before them are inserted or removed.
struct Damage {
    std::string name;
    std::function<void(std::vector<std::uint8_t>& file, const ScanHeader& header, const EntropyLayout& layout)> apply;
};

std::vector<Damage> damages() {
    // Byte in which the middle MCU row starts. The base file has 13 rows, so this is row 6,
    // counting from 0. The row may start inside that byte.
    const auto middleRow = [](const EntropyLayout& layout) { return layout.rows[layout.rows.size() / 2].position.byte; };
    return {
        {"cut_in_the_middle", [](auto& file, const auto& header,
                                 const auto&) { file.resize(header.dataStart + (file.size() - header.dataStart) / 2); }},
        {"cut_before_the_image_end", [](auto& file, const auto&, const auto&) { file.resize(eoiOffset(file) - 3); }},
        {"image_end_in_the_middle",
         [middleRow](auto& file, const auto&, const auto& layout) {
             const std::size_t at = middleRow(layout);
             // The file still ends in a proper marker, so only the count of decoded MCUs can show
             // that rows are missing.
             file.resize(at);
             file.insert(file.end(), {0xFF, 0xD9});
         }},
        {"restart_marker_in_the_middle",
         [middleRow](auto& file, const auto&, const auto& layout) {
             const std::size_t at = middleRow(layout);
             // The base file defines no restart interval, so even the first marker of the cycle is
             // out of place here.
             file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), {0xFF, 0xD0});
         }},
        // Forty-eight 1-bits: no table of libjpeg's has the all-ones code.
        {"invalid_code_in_the_middle",
         [middleRow](auto& file, const auto&, const auto& layout) {
             const std::size_t at = middleRow(layout);
             file.erase(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at) + 6);
             // Each FF 00 pair is one data byte of eight 1-bits. A code begun just before, with up
             // to 16 bits and 10 extra bits, can swallow at most 25 of the 48 ones. The 23 left
             // are still more than the longest code.
             for (int i = 0; i < 6; ++i) file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), {0xFF, 0x00});
         }},
        {"invalid_code_at_the_start",
         [](auto& file, const auto& header, const auto&) {
             // The first code starts exactly here, so 24 ones are enough to exceed any 16-bit
             // code.
             for (int i = 0; i < 3; ++i) file.insert(file.begin() + static_cast<std::ptrdiff_t>(header.dataStart), {0xFF, 0x00});
         }},
        {"garbage_before_the_image_end",
         [](auto& file, const auto&, const auto&) {
             file.insert(file.begin() + static_cast<std::ptrdiff_t>(eoiOffset(file)), 0x12);
         }},
        {"data_bytes_after_the_last_mcu",
         [](auto& file, const auto&, const auto&) {
             // Sixteen more 1-bits look like padding, but padding may only fill up the byte in
             // which the last code ended.
             file.insert(file.begin() + static_cast<std::ptrdiff_t>(eoiOffset(file)), {0xFF, 0x00, 0xFF, 0x00});
         }},
        {"zero_bit_in_the_padding",
         [](auto& file, const auto&, const auto& layout) {
             // At bit 0 the data would end on a byte boundary and there would be no padding to
             // damage. The assertion leaves only this lambda, not the test that called it.
             ASSERT_NE(layout.end.bit, 0) << "the sample's last MCU should end inside a byte";
             // Bits are read from the highest down, so the lowest bit is the last one and belongs
             // to the padding whenever the end lies inside the byte.
             file[layout.end.byte] = static_cast<std::uint8_t>(file[layout.end.byte] & ~1u);
         }},
    };
}

// A picture of a few hundred kilobytes, so that every chunk count cuts it for real.
const std::vector<std::uint8_t>& baseFile() {
    static const std::vector<std::uint8_t> file = [] {
        jpeg_samples::SampleRecipe recipe;
        recipe.width = 301;
        recipe.height = 203;
        // MCUs of 16 x 16 pixels make a grid of 19 by 13, with the right and bottom ones only
        // partly covered by the picture.
        recipe.sampling = {{{2, 2}, {1, 1}, {1, 1}, {1, 1}}};
        recipe.quality = 90;
        return jpeg_samples::writeSample(recipe);
    }();
    return file;
}

// Restart markers every 5 MCUs: where they are, and what the walk makes of damage to them.
const std::vector<std::uint8_t>& restartingFile() {
    static const std::vector<std::uint8_t> file = [] {
        jpeg_samples::SampleRecipe recipe;
        recipe.width = 203;
        recipe.height = 151;
        recipe.sampling = {{{2, 1}, {1, 1}, {1, 1}, {1, 1}}};
        recipe.quality = 85;
        // The grid is 13 MCUs by 19 rows. Since 5 does not divide 13, most rows start inside an
        // interval and only every fifth row starts right after a marker.
        recipe.restartMcus = 5;
        return jpeg_samples::writeSample(recipe);
    }();
    return file;
}

// Offsets of the FF of each RST0 to RST7 marker. Stuffing puts 00 after an FF in the data, so data
// bytes cannot match. After fill bytes, the offset is that of the last FF, the one next to the
// marker code.
std::vector<std::size_t> restartMarkers(const std::vector<std::uint8_t>& file, std::size_t dataStart) {
    std::vector<std::size_t> found;
    for (std::size_t at = dataStart; at + 1 < file.size(); ++at)
        if (file[at] == 0xFF && file[at + 1] >= 0xD0 && file[at + 1] <= 0xD7) found.push_back(at);
    return found;
}

// `markers` holds the offsets before the change. Unlike Damage, some of these changes are legal,
// and `accepted` tells which.
struct RestartDamage {
    std::string name;
    std::function<void(std::vector<std::uint8_t>& file, const std::vector<std::size_t>& markers)> apply;
    bool accepted;
};

void PrintTo(const RestartDamage& damage, std::ostream* out) { *out << damage.name; }

std::vector<RestartDamage> restartDamages() {
    // Makes a fresh iterator for each edit, because inserting or erasing invalidates earlier ones.
    const auto at = [](std::vector<std::uint8_t>& file, std::size_t offset) {
        return file.begin() + static_cast<std::ptrdiff_t>(offset);
    };
    // markers[3] is the fourth marker, RST3. Out of turn it becomes RST4, a valid marker in the
    // wrong place; the modulo keeps the new number within the cycle of eight.
    return {
        {"untouched", [](auto&, const auto&) {}, true},
        {"fill_bytes_before_a_marker",
         [at](auto& file, const auto& markers) {
             file.insert(at(file, markers[3]), {0xFF, 0xFF});
         },
         true},
        {"marker_out_of_turn",
         [](auto& file, const auto& markers) { file[markers[3] + 1] = 0xD0 + (file[markers[3] + 1] - 0xD0 + 1) % 8; }, false},
        {"marker_missing", [at](auto& file, const auto& markers) { file.erase(at(file, markers[3]), at(file, markers[3] + 2)); },
         false},
        {"marker_twice",
         [at](auto& file, const auto& markers) {
             // The copy makes the walk meet RST3 again where the data of the next interval should
             // begin.
             file.insert(at(file, markers[3]), {file[markers[3]], file[markers[3] + 1]});
         },
         false},
        {"data_byte_before_a_marker", [at](auto& file, const auto& markers) { file.insert(at(file, markers[3]), 0x00); }, false},
        {"last_marker_missing",
         [at](auto& file, const auto& markers) { file.erase(at(file, markers.back()), at(file, markers.back() + 2)); }, false},
        {"image_end_for_a_marker", [](auto& file, const auto& markers) { file[markers[3] + 1] = 0xD9; }, false},
    };
}

class RestartData : public testing::TestWithParam<RestartDamage> {};

TEST_P(RestartData, IntervalsStartAfterTheirMarkersWithPredictorsZero) {
    std::vector<std::uint8_t> file = restartingFile();
    const std::optional<ScanHeader> header = formats::jpeg::bands::readScanHeader(file);
    ASSERT_TRUE(header);
    ASSERT_EQ(header->restartInterval, 5);
    const std::vector<std::size_t> markers = restartMarkers(file, header->dataStart);
    // 13 * 19 = 247 MCUs make 50 intervals, the last of only 2 MCUs. No marker follows the last
    // interval, so 49 are expected.
    ASSERT_EQ(markers.size(), static_cast<std::size_t>((header->mcusPerRow() * header->mcuRows() + 4) / 5 - 1));
    GetParam().apply(file, markers);
    const std::optional<EntropyLayout> layout = agreedLayout(file);
    ASSERT_EQ(layout.has_value(), GetParam().accepted);
    if (!layout) return;
    // Searched again because an accepted change can move the markers: fill bytes shift all that
    // follow.
    const std::vector<std::size_t> after = restartMarkers(file, header->dataStart);
    for (std::size_t row = 0; row < layout->rows.size(); ++row) {
        const std::size_t mcu = row * static_cast<std::size_t>(header->mcusPerRow());
        // Other rows start inside an interval, where predictors and bit position depend on the
        // data before them.
        if (mcu % 5 != 0) continue;
        const McuRowStart& start = layout->rows[row];
        EXPECT_EQ(start.dcPredictors, (std::array<int, 4>{})) << "row " << row;
        // Row 5 starts at MCU 65, the start of interval 13, so the marker before it is after[12];
        // its two bytes are skipped. The first interval has no marker and starts with the data.
        const std::size_t expected = mcu == 0 ? header->dataStart : after[mcu / 5 - 1] + 2;
        EXPECT_EQ(start.position, (BitPosition{expected, 0})) << "row " << row;
    }
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Damages, RestartData, testing::ValuesIn(restartDamages()),
                         [](const testing::TestParamInfo<RestartDamage>& param) { return param.param.name; });

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class RefusedData : public testing::TestWithParam<Damage> {};

TEST_P(RefusedData, NoChunkCountFindsALayout) {
    std::vector<std::uint8_t> file = baseFile();
    const std::optional<ScanHeader> header = formats::jpeg::bands::readScanHeader(file);
    ASSERT_TRUE(header);
    // Taken from the intact file, both to tell the damages where to cut and to prove that the
    // refusal below comes from the damage.
    const std::optional<EntropyLayout> layout = formats::jpeg::bands::scanEntropy(file, *header, 1);
    ASSERT_TRUE(layout);
    GetParam().apply(file, *header, *layout);
    // The header read earlier still fits, because the damages touch nothing before dataStart.
    for (int chunks : kChunkCounts)
        EXPECT_FALSE(formats::jpeg::bands::scanEntropyInChunks(file, *header, chunks, chunks)) << chunks << " chunks";
}

INSTANTIATE_TEST_SUITE_P(Damages, RefusedData, testing::ValuesIn(damages()),
                         [](const testing::TestParamInfo<Damage>& param) { return param.param.name; });

TEST(AcceptedData, FillBytesBeforeTheImageEndAndBytesAfterItAreAllowed) {
    std::vector<std::uint8_t> file = baseFile();
    const std::optional<EntropyLayout> plain = agreedLayout(file);
    ASSERT_TRUE(plain);
    const std::size_t eoi = eoiOffset(file);
    // A marker may be preceded by any number of FF fill bytes; these three join the FF of the end
    // marker.
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(eoi), {0xFF, 0xFF, 0xFF});
    // The extra bytes include an FF D8 pair, so the walk has to stop at the end marker and not
    // look at what follows.
    file.insert(file.end(), {0x00, 0x12, 0xFF, 0xD8});
    const std::optional<EntropyLayout> filled = agreedLayout(file);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->rows, plain->rows);
    EXPECT_EQ(filled->end, plain->end);
    // The marker is taken to start at the FF directly before D9, three bytes further on, not at
    // the first fill byte.
    EXPECT_EQ(filled->endMarker, eoi + 3);
}

// Blocks written code by code with the hand-made tables (see handmade_jpeg.h).
struct HandmadeCase {
    // One 8 x 8 block is one MCU here, so width and height fix how many blocks `bits` should hold.
    std::string name;
    int width;
    int height;
    std::string bits;
    bool accepted;
};

// The limits follow from the coefficient index, which starts at 1 after the DC. Three ZRLs lead to
// 49 and run 14 then fills index 63, leaving 64: full. A fourth ZRL gives 65, and so does one
// extra coefficient before the three ZRLs and the run; both go past the block.
std::vector<HandmadeCase> handmadeCases() {
    return {
        // +1, then ZRL x 3 and run 14 to exactly the 63rd coefficient, no end of block; then an empty block.
        {"block_filled_to_the_last_coefficient", 16, 8, "10 1  01 01 01 110 1   0 00", true},
        {"zero_run_past_the_last_coefficient", 8, 8, "0  01 01 01 01", false},
        {"run_past_the_last_coefficient", 8, 8, "0  10 1  01 01 01  110 1", false},
        {"code_not_in_the_table", 16, 8, "0 00  0 111", false},
        {"data_ends_before_the_last_mcu", 16, 8, "0 00", false},
        {"zero_bit_after_the_last_mcu", 8, 8, "0 00 0", false},
        // The last byte, data and padding, is 0xFF: its stuffed zero comes before the image end.
        {"last_byte_all_ones", 24, 8, "0 00  0 00  0 01 01 01 110 1", true},
        {"two_rows", 8, 16, "10 1 00   10 0 00", true},
    };
}

void PrintTo(const HandmadeCase& handmade, std::ostream* out) { *out << handmade.name; }

class HandmadeData : public testing::TestWithParam<HandmadeCase> {};

TEST_P(HandmadeData, WalksWhatLibjpegDecodesWithin64Coefficients) {
    const HandmadeCase& param = GetParam();
    const std::vector<std::uint8_t> data = handmade_jpeg::entropyBytes(param.bits);
    const std::vector<std::uint8_t> file = handmade_jpeg::grayFile(param.width, param.height, data);
    const std::optional<EntropyLayout> layout = agreedLayout(file);
    ASSERT_EQ(layout.has_value(), param.accepted);
    if (!layout) return;
    // Counted back from the end, where grayFile puts the data and two marker bytes, so the
    // expected position does not rely on the header reader under test.
    const std::size_t dataStart = file.size() - 2 - data.size();
    std::size_t bits = 0;
    for (char c : param.bits) bits += c == '0' || c == '1';
    // No 0xFF before the last byte in these cases: the n-th bit is in byte n / 8.
    ASSERT_EQ(std::count(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(bits / 8), 0xFF), 0);
    // In the case ending in all ones, 17 bits give byte 2, bit 1: the first bit after the last
    // code, not after the padding.
    EXPECT_EQ(layout->end, (BitPosition{dataStart + bits / 8, static_cast<int>(bits % 8)}));
    EXPECT_EQ(layout->endMarker, file.size() - 2);
    const jpeg_samples::DcValues values = jpeg_samples::readDcValues(file);
    // Row 0 has no earlier block. With one component and no restarts, a later row's predictor is
    // the DC of the last block in the row above: in the two-row case +1, from the bits 10 1.
    for (std::size_t row = 1; row < layout->rows.size(); ++row)
        EXPECT_EQ(layout->rows[row].dcPredictors[0], values.dc[0][row - 1].back());
}

INSTANTIATE_TEST_SUITE_P(Blocks, HandmadeData, testing::ValuesIn(handmadeCases()),
                         [](const testing::TestParamInfo<HandmadeCase>& param) { return param.param.name; });

}  // namespace
