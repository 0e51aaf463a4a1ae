// The decoder that hands rows on as they come gives libjpeg's own pixels, whatever the
// number of rows asked for at a time, and the failures of the whole decode.
#include "formats/jpeg/jpeg_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "tests/formats/jpeg/jpeg_decode_reference.h"
#include "tests/support/test_support.h"

namespace {

// Checks the incremental JPEG decoder against two yardsticks. decodeInSteps drives a decoder to
// its end and packs the rows and final state into a Stepped, which both tests then compare. The
// first test sets intact files against the pixels of jpeg_reference::decode, with gray samples
// widened to RGB by referenceRgb. The second builds damaged inputs in memory and holds the outcome
// to that of decodeJpeg on the same bytes, so there the two decoders must agree on error code,
// completion and pixels.
std::vector<std::uint8_t> dataFile(const std::string& name) {
    return test_support::readBytes(test_support::sourceDir() / "tests/data/jpeg" / name);
}

// The reference's samples as 24-bit rows (gray indices through the level map).
std::vector<std::uint8_t> referenceRgb(const jpeg_reference::Decoded& reference) {
    // Three-component samples are already RGB triples; the loop below is for one index per pixel,
    // so an index whose level is 40 becomes 40, 40, 40.
    if (reference.components == 3) return reference.samples;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(reference.samples.size() * 3);
    for (const std::uint8_t index : reference.samples) rgb.insert(rgb.end(), 3, reference.grayMap.at(index));
    return rgb;
}

// The vector comes by value, so the cut is made on a copy. A size beyond the input would pad it
// with zeros instead.
std::vector<std::uint8_t> firstBytes(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// What one run showed: rgb holds the rows without stride padding, and calls counts just the calls
// that gave rows, not the final one that returned 0.
struct Stepped {
    std::vector<std::uint8_t> rgb;
    int errorCode = 0;
    int rowsDone = 0;
    bool finished = false;
    int calls = 0;
};

// Decodes `step` rows a call into one buffer with a stride wider than the rows.
Stepped decodeInSteps(const std::vector<std::uint8_t>& bytes, int step) {
    formats::jpeg::JpegRowDecoder decoder(bytes);
    const std::size_t rowBytes = static_cast<std::size_t>(decoder.width()) * 3;
    // The 5 spare bytes make a decoder that packs its rows tightly, ignoring the stride, show up
    // as shifted pixels from the second row of a call on.
    const std::size_t stride = rowBytes + 5;
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(step));
    Stepped result;
    // Each call writes over the same buffer, so the rows must be copied out before the next one.
    for (int got = decoder.readRows(rows.data(), stride, step); got > 0; got = decoder.readRows(rows.data(), stride, step)) {
        EXPECT_LE(got, step);
        ++result.calls;
        for (int y = 0; y < got; ++y)
            result.rgb.insert(result.rgb.end(), rows.begin() + static_cast<std::ptrdiff_t>(y * stride),
                              rows.begin() + static_cast<std::ptrdiff_t>(y * stride + rowBytes));
    }
    // Taken before the extra call below, so that the comparison after it can show a changed error
    // code.
    result.errorCode = decoder.errorCode();
    result.rowsDone = decoder.rowsDone();
    result.finished = decoder.finished();
    // Asking again after the end gives nothing and changes nothing.
    EXPECT_EQ(decoder.readRows(rows.data(), stride, step), 0);
    EXPECT_EQ(decoder.errorCode(), result.errorCode);
    return result;
}

TEST(JpegRowDecoder, GivesLibjpegsPixelsWhateverTheRowsAskedAtATime) {
    for (const char* name : {"testorig.jpg", "testimggray.jpg", "testimgp.jpg"}) {
        const std::vector<std::uint8_t> bytes = dataFile(name);
        const jpeg_reference::Decoded reference = jpeg_reference::decode(bytes);
        ASSERT_EQ(reference.errorCode, 0) << name;
        // 100000 is more rows than a JPEG frame header can declare, so that step must deliver the
        // picture in a single call.
        for (const int step : {1, 7, 16, 100000}) {
            SCOPED_TRACE(std::string(name) + " step " + std::to_string(step));
            const Stepped stepped = decodeInSteps(bytes, step);
            EXPECT_EQ(stepped.errorCode, 0);
            EXPECT_TRUE(stepped.finished);
            EXPECT_EQ(stepped.rowsDone, reference.height);
            // Rounded up: 20 rows in steps of 7 need (20 + 6) / 7 = 3 calls, giving 7, 7 and 6. A
            // decoder returning short counts before the last call fails here.
            EXPECT_EQ(stepped.calls, (reference.height + step - 1) / step);
            EXPECT_TRUE(stepped.rgb == referenceRgb(reference));
        }
    }
}

TEST(JpegRowDecoder, FailuresAreTheWholeDecodesAndEndTheRows) {
    std::vector<std::uint8_t> duplicateFrame = dataFile("testorig.jpg");
    {
        // A second frame header behind the scan: found only while finishing, after the last row.
        std::size_t sof = 0;
        while (!(duplicateFrame[sof] == 0xFF && duplicateFrame[sof + 1] == 0xC0)) ++sof;
        // The big-endian length field counts itself but not the two marker bytes, hence the + 2: a
        // field of 0x00 0x11 is 17, so 19 bytes are copied.
        const std::size_t length = (std::size_t{duplicateFrame[sof + 2]} << 8 | duplicateFrame[sof + 3]) + 2;
        // A separate copy, because vector::insert must not be given iterators into the vector it
        // changes.
        const std::vector<std::uint8_t> frame(duplicateFrame.begin() + static_cast<std::ptrdiff_t>(sof),
                                              duplicateFrame.begin() + static_cast<std::ptrdiff_t>(sof + length));
        // Placed ahead of the last two bytes, where the end-of-image marker belongs, so that the
        // decoder meets the second header before the end.
        duplicateFrame.insert(duplicateFrame.end() - 2, frame.begin(), frame.end());
    }
    std::vector<std::uint8_t> badHuffman = dataFile("testorig.jpg");
    {
        // Scan data replaced by a run of 0xFF 0xD0 restart markers the file never declared.
        std::size_t sos = 0;
        while (!(badHuffman[sos] == 0xFF && badHuffman[sos + 1] == 0xDA)) ++sos;
        for (std::size_t i = sos + 2000; i < sos + 2400; i += 2) {
            badHuffman[i] = 0xFF;
            badHuffman[i + 1] = 0xD3;
        }
    }
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"four components", dataFile("pil_sample_cmyk.jpg")},
        {"duplicate frame after the last row", duplicateFrame},
        {"damaged scan (warnings only)", badHuffman},
        {"truncated (decodes as far as it goes)", firstBytes(dataFile("testorig.jpg"), 3000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const formats::jpeg::DecodedJpeg whole = formats::jpeg::decodeJpeg(c.bytes);
        // Packed like Stepped::rgb, three bytes a pixel and no padding, so that the two compare
        // directly.
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(whole.raster.width()) * 3 *
                                           static_cast<std::size_t>(whole.raster.height()));
        for (int y = 0; y < whole.raster.height(); ++y)
            whole.raster.readRowRgb(y, 0, whole.raster.width(),
                                    expected.data() + static_cast<std::size_t>(y) * whole.raster.width() * 3);
        for (const int step : {1, 16}) {
            const Stepped stepped = decodeInSteps(c.bytes, step);
            EXPECT_EQ(stepped.errorCode, whole.errorCode);
            EXPECT_EQ(stepped.finished, whole.errorCode == 0);
            if (whole.errorCode == 0) {
                EXPECT_TRUE(stepped.rgb == expected);
            } else {
                // The rows given before the failure are the whole decode's.
                ASSERT_LE(stepped.rgb.size(), expected.size());
                // This form of std::equal reads as many bytes from expected as stepped.rgb has,
                // which the size assertion before it keeps in range.
                EXPECT_TRUE(std::equal(stepped.rgb.begin(), stepped.rgb.end(), expected.begin()));
            }
        }
    }
    // The loop only asks that both decoders agree; this pins the failure itself, so the case
    // cannot pass by both accepting the file.
    EXPECT_EQ(formats::jpeg::decodeJpeg(duplicateFrame).errorCode, JERR_SOF_DUPLICATE);
    const Stepped late = decodeInSteps(duplicateFrame, 16);
    // The failure comes after the pixels: every row has been handed out by then.
    EXPECT_EQ(late.rowsDone, formats::jpeg::decodeJpeg(duplicateFrame).raster.height());
}

}  // namespace
