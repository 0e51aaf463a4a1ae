#include <gtest/gtest.h>

#include "formats/webp/webp_reader.h"
#include "tests/formats/rgba/reader_fixtures.h"

namespace {

using reader_test::Bytes;

Bytes fixture(const std::string& name) { return test_support::readBytes(reader_test::fixture("webp", name)); }

platform::Raster decode(const Bytes& bytes) { return formats::webp::decodeWebp(bytes); }

// cwebp's files at several settings read as the source's pixels (lossless) or as dwebp
// decodes them (lossy), alpha over white (tests/data/webp/make_fixtures.sh).
TEST(WebpReader, CwebpFilesReadAsTheirBmp) {
    reader_test::expectFixturesReadAsTheirBmp(
        decode, "webp", "webp", {"lossless", "lossless_alpha", "lossy_q50", "lossy_q95", "lossy_alpha", "lossy_alpha_lossy"});
}

void put32le(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The lossless file with its picture's declared size replaced (14-bit fields behind the
// VP8L signature byte 0x2F), so the bytes no longer hold that many pixels.
Bytes losslessDeclaring(std::uint32_t width, std::uint32_t height) {
    Bytes file = fixture("lossless.webp");
    const std::size_t at = 20;  // "RIFF" size "WEBP" "VP8L" size, then 0x2F
    EXPECT_EQ(file.at(at), 0x2F);
    const std::uint32_t old =
        file[at + 1] | file[at + 2] << 8 | file[at + 3] << 16 | static_cast<std::uint32_t>(file[at + 4]) << 24;
    const std::uint32_t fields = (old & 0xF0000000u) | (width - 1) | (height - 1) << 14;
    put32le(file, at + 1, fields);
    return file;
}

TEST(WebpReader, RefusalsNameWhatIsWrong) {
    const Bytes lossy = fixture("lossy_q95.webp");
    Bytes badRiff = lossy;
    std::copy_n("RIFX", 4, badRiff.begin());
    const std::vector<reader_test::HostileCase> cases = {
        {"empty", {}, "WebP image is not valid (the file is empty)"},
        {"another format", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, "WebP image is not valid (bitstream error)"},
        {"not RIFF", badRiff, "WebP image is not valid (bitstream error)"},
        {"headers only", reader_test::cut(lossy, 30), "WebP image is not valid (not enough data)"},
        {"cut in the picture", reader_test::cut(lossy, lossy.size() / 2), "WebP image is not valid (not enough data)"},
        {"declared larger than its data", losslessDeclaring(16383, 16383), "WebP image is not valid (bitstream error)"},
    };
    reader_test::expectRefusals(decode, cases);
}

TEST(WebpReader, PixelLimitIsCheckedBeforeDecoding) {
    EXPECT_EQ(test_support::failureOf([] { formats::webp::decodeWebp(fixture("lossless.webp"), 67 * 44); }),
              "WebP image is too large (67 x 45 pixels)");
    EXPECT_EQ(formats::webp::decodeWebp(fixture("lossless.webp"), 67 * 45).height(), 45);
}

TEST(WebpReader, TellsItsFilesByTheirFirstBytes) {
    EXPECT_TRUE(formats::webp::looksLikeWebp(fixture("lossy_q50.webp")));
    EXPECT_FALSE(formats::webp::looksLikeWebp(fixture("lossy_q50.bmp")));
    EXPECT_FALSE(formats::webp::looksLikeWebp(Bytes{'R', 'I', 'F', 'F'}));
}

}  // namespace
