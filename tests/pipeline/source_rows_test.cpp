// A JPEG source's rows, decoded in bands on several threads or the usual way, are the row
// decoder's rows, whichever rows are waited for first; a source dropped while it decodes
// stops its threads.
#include "pipeline/source_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/formats/jpeg/bands/band_fixtures.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::uint8_t> dataFile(const std::string& name) {
    return test_support::readBytes(test_support::sourceDir() / "tests/data/jpeg" / name);
}

// One sampling factor serves both directions of the luma: 2 gives 4:2:0 and 1 gives 4:4:4.
std::vector<std::uint8_t> generated(int width, int height, int sampling) {
    bands_test::Recipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.lumaHorizontal = recipe.lumaVertical = sampling;
    return bands_test::makeJpeg(recipe);
}

TEST(SourceRows, AJpegsRowsAreTheRowDecodersInBandsOrNot) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
    };
    // The first two files are made large enough to be decoded in bands, the last two have to take
    // the usual way, and the rows must come out the same in either case.
    const Case cases[] = {
        {"4:2:0 in bands", generated(300, 700, 2)},
        {"4:4:4 in bands", generated(260, 555, 1)},
        {"small colour file", dataFile("testorig.jpg")},
        {"grayscale, the usual way", dataFile("testimggray.jpg")},
        {"progressive, the usual way", dataFile("testimgp.jpg")},
    };
    for (const Case& c : cases) {
        const bands_test::Decoded usual = bands_test::usualDecode(c.file);
        ASSERT_EQ(usual.errorCode, 0) << c.what;
        // Waiting for one row, for half of them or for all asks for the raster at different stages
        // of the decoding; for 700 rows the waits are 1, 350 and 700.
        for (const int firstWait : {1, usual.height / 2, usual.height}) {
            SCOPED_TRACE(std::string(c.what) + ", waiting first for " + std::to_string(firstWait) + " rows");
            pipeline::SourceRows source(c.file, usual.width, usual.height);
            source.waitFor(firstWait);
            // The second wait covers the whole height, so every row may be read after it. Reading
            // a row that has not been waited for could meet the decoder still writing it.
            const platform::Raster& rows = source.waitFor(usual.height);
            const std::size_t rowBytes = static_cast<std::size_t>(usual.width) * 3;
            // Holds the first row that differs, which says more in a failure than a plain
            // mismatch; -1 means that all rows agree.
            int different = -1;
            for (int y = 0; y < usual.height && different < 0; ++y)
                if (std::memcmp(rows.constScanLine(y), usual.rgb.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes) != 0)
                    different = y;
            EXPECT_EQ(different, -1);
            // A failure behind the last row would show up here and not in the waits, so an intact
            // file must get through this too.
            EXPECT_NO_THROW(source.finish());
        }
    }
}

TEST(SourceRows, ADroppedSourceStopsItsBands) {
    const std::vector<std::uint8_t> file = generated(1200, 1600, 2);
    // 0 drops the source without any wait, 1 soon after the first rows, and 400 with a quarter of
    // the 1600 rows asked for. A thread that was not stopped and joined would hang the test or
    // touch freed memory.
    for (const int rowsWaited : {0, 1, 400}) {
        pipeline::SourceRows source(file, 1200, 1600);
        if (rowsWaited > 0) source.waitFor(rowsWaited);
        // Dropped here: the destructor stops the decoding and waits for every thread.
    }
}

}  // namespace
