// A mosaic written through a writer's rows is, byte for byte, the file the writer makes of
// the whole conversion's result, for a source held whole and for a JPEG decoded as it is
// converted; the source's failures end the writing with the source's message.
#include "pipeline/streamed_mosaic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/jpeg/jpeg_encoder.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/table/format_table.h"
#include "mosaic/conversion.h"
#include "platform/error.h"
#include "platform/random.h"
#include "tests/mosaic/mosaic_test_support.h"
#include "tests/support/test_support.h"

namespace {

using platform::Raster;

std::vector<std::uint8_t> dataFile(const std::string& name) {
    return test_support::readBytes(test_support::sourceDir() / "tests/data/jpeg" / name);
}

// The formats that can be written row by row. Entries without a writer are passed over first,
// since encodeRows can be looked up only where there is one.
std::vector<const formats::FormatEntry*> rowWriters() {
    std::vector<const formats::FormatEntry*> entries;
    for (const formats::FormatEntry* entry : formats::formatTable())
        if (entry->writer != nullptr && entry->writer->encodeRows != nullptr) entries.push_back(entry);
    return entries;
}

// The 24-bit picture the window draws of a JPEG (gray levels as their colours).
Raster drawnJpeg(const std::vector<std::uint8_t>& file) {
    Raster decoded = formats::jpeg::decodeJpeg(file).raster;
    decoded.setPixelFormat24();
    return decoded;
}

// The reference file: the mosaic is converted in full and then encoded in one go. Seed and quality
// must be those of streamedFile, or the bytes would differ for reasons that have nothing to do
// with streaming.
std::vector<std::uint8_t> wholeFile(const formats::Writer& writer, const mosaic::MosaicSettings& settings, const Raster& source,
                                    const tiles::TileTable& table, std::uint32_t seed) {
    platform::RasterGraphic graphic(source);
    Raster work;
    Raster result(platform::PixelLayout::rgb24());
    platform::Random random;
    random.setSeed(seed);
    mosaic_test::RecordingProgress progress;
    const Raster mosaic = mosaic::convertToMosaic(settings, &graphic, work, result, table, random, progress);
    std::vector<std::uint8_t> file;
    writer.encode(mosaic, 80, [&](formats::Bytes bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); });
    return file;
}

// The same file made through the rows, in the order plan, tiles, writing. The tiles are all chosen
// before the first row is written, so the draws do not depend on how far the source has been
// decoded.
std::vector<std::uint8_t> streamedFile(const formats::Writer& writer, const mosaic::MosaicSettings& settings,
                                       pipeline::SourceRows& source, const tiles::TileTable& table, std::uint32_t seed) {
    const auto plan = pipeline::planFor(settings, source.width(), source.height(), table);
    // planFor returns null for what it refuses. Throwing makes that a failure of the calling test
    // instead of a null plan being used.
    if (!plan) throw std::runtime_error("no plan");
    platform::Random random;
    random.setSeed(seed);
    mosaic_test::RecordingProgress progress;
    plan->chooseTiles(random, progress);
    std::vector<std::uint8_t> file;
    pipeline::writeMosaic(*plan, source, writer, 80,
                          [&](formats::Bytes bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); });
    return file;
}

TEST(StreamedMosaic, WritesTheFileOfTheWholeConversion) {
    const auto table = mosaic_test::mixedTable();
    const mosaic::MosaicSettings settings[] = {{4, 1, 1}, {8, 2, 2}, {16, 4, 4}, {8, 1, 4}};
    // One picture in two forms: raster is the reference for the whole conversion, and jpeg, where
    // there is one, is what the streamed side decodes for itself.
    struct Source {
        const char* what;
        std::vector<std::uint8_t> jpeg;  // empty: the raster, held whole
        Raster raster;
    };
    const std::vector<std::uint8_t> colour = dataFile("testorig.jpg");
    const std::vector<std::uint8_t> gray = dataFile("testimggray.jpg");
    // Large enough that the conversion would outrun the decoding if it did not wait.
    const std::vector<std::uint8_t> large = formats::jpeg::encodeJpeg(mosaic_test::noiseRaster(1500, 1100, 9), 90);
    // For the JPEGs the reference raster is decoded from the same bytes, so losses of the
    // compression are in both files and cancel out.
    const Source sources[] = {
        {"raster held whole", {}, mosaic_test::noiseRaster(203, 77, 5)},
        {"colour JPEG decoded as converted", colour, drawnJpeg(colour)},
        {"gray JPEG decoded as converted", gray, drawnJpeg(gray)},
        {"large JPEG decoded as converted", large, drawnJpeg(large)},
    };
    for (const formats::FormatEntry* entry : rowWriters())
        for (const Source& source : sources)
            for (const mosaic::MosaicSettings& s : settings) {
                SCOPED_TRACE(std::string(entry->name) + ", " + source.what + ", S " + std::to_string(s.symbolSize) + " M " +
                             std::to_string(s.brightnessFactor) + " F " + std::to_string(s.finalScale));
                // Built anew for each combination, so each JPEG run decodes from the start while
                // it is being written. Both arms are temporaries of the same type, so the chosen
                // one is constructed directly in rows.
                pipeline::SourceRows rows =
                    source.jpeg.empty() ? pipeline::SourceRows(source.raster)
                                        : pipeline::SourceRows(source.jpeg, source.raster.width(), source.raster.height());
                const std::vector<std::uint8_t> streamed = streamedFile(*entry->writer, s, rows, *table, 41);
                EXPECT_TRUE(streamed == wholeFile(*entry->writer, s, source.raster, *table, 41));
            }
}

// A null plan is the answer to a refusal here, not an exception. The last check uses the settings
// of the second one with a proper size, which shows that the width of 0 was the reason.
TEST(StreamedMosaic, NoPlanForSettingsAndSizesTheWholeConversionRefuses) {
    const auto table = mosaic_test::mixedTable();
    EXPECT_EQ(pipeline::planFor({4, 4, 4}, 100, 100, *table), nullptr);  // "Division by zero"
    EXPECT_EQ(pipeline::planFor({8, 1, 1}, 0, 100, *table), nullptr);
    EXPECT_NE(pipeline::planFor({8, 1, 1}, 100, 100, *table), nullptr);
}

TEST(StreamedMosaic, TheSourcesFailuresEndTheFileWithTheirMessage) {
    const auto table = mosaic_test::mixedTable();
    std::vector<std::uint8_t> lateFailure = dataFile("testorig.jpg");
    {
        // A second frame header behind the scan: every row decodes, the end fails.
        std::size_t sof = 0;
        while (!(lateFailure[sof] == 0xFF && lateFailure[sof + 1] == 0xC0)) ++sof;
        // The length is stored high byte first and counts its own two bytes but not the marker,
        // hence the 2 added: 00 11 is 17, so 19 bytes are taken.
        const std::size_t length = (std::size_t{lateFailure[sof + 2]} << 8 | lateFailure[sof + 3]) + 2;
        // A separate copy, because inserting a range of a vector into that same vector is not
        // allowed.
        const std::vector<std::uint8_t> frame(lateFailure.begin() + static_cast<std::ptrdiff_t>(sof),
                                              lateFailure.begin() + static_cast<std::ptrdiff_t>(sof + length));
        // Goes in front of the last two bytes, the end marker, so the decoder meets it after the
        // scan and before the end of the picture.
        lateFailure.insert(lateFailure.end() - 2, frame.begin(), frame.end());
    }
    const std::vector<std::uint8_t> cmyk = dataFile("pil_sample_cmyk.jpg");
    const formats::jpeg::JpegSize cmykSize = formats::jpeg::readJpegSize(cmyk);
    const formats::jpeg::JpegSize lateSize = formats::jpeg::readJpegSize(lateFailure);
    // Holds the file by reference, so the vectors above must live as long as the cases.
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& file;
        formats::jpeg::JpegSize size;
        std::string message;
    };
    const Case cases[] = {
        {"refused at the start", cmyk, cmykSize, "JPEG error #27"},
        {"failing after the last row", lateFailure, lateSize, "JPEG error #58"},
    };
    for (const formats::FormatEntry* entry : rowWriters())
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(entry->name) + ", " + c.what);
            // Constructed outside failureOf, so even the file refused at the start must not throw
            // here; its message has to come out of the writing.
            pipeline::SourceRows rows(c.file, c.size.width, c.size.height);
            // The plan needs nothing but the size, so it is made for both files, and the failure
            // arises when writeMosaic asks for rows.
            EXPECT_EQ(test_support::failureOf([&] { streamedFile(*entry->writer, {8, 1, 2}, rows, *table, 3); }), c.message);
        }
}

// The other direction: here the source is intact and the output fails while the decoding may still
// be under way.
TEST(StreamedMosaic, ASinkFailureStopsTheDecodingAndIsPassedOn) {
    const auto table = mosaic_test::mixedTable();
    const std::vector<std::uint8_t> colour = dataFile("testorig.jpg");
    const formats::jpeg::JpegSize size = formats::jpeg::readJpegSize(colour);
    for (const formats::FormatEntry* entry : rowWriters()) {
        SCOPED_TRACE(entry->name);
        pipeline::SourceRows rows(colour, size.width, size.height);
        const auto plan = pipeline::planFor({4, 1, 4}, size.width, size.height, *table);
        ASSERT_NE(plan, nullptr);
        // Left without a seed, as no bytes are compared in this test.
        platform::Random random;
        mosaic_test::RecordingProgress progress;
        plan->chooseTiles(random, progress);
        // The sink throws on the first bytes it gets, and its own message must arrive, not one
        // from the source being stopped. rows goes out of scope after that, so a decoding that did
        // not stop would hold up the loop.
        EXPECT_EQ(test_support::failureOf([&] {
                      pipeline::writeMosaic(*plan, rows, *entry->writer, 80,
                                            [](formats::Bytes) { throw platform::Error("Disk full"); });
                  }),
                  "Disk full");
    }
}

}  // namespace
