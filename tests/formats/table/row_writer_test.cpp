// Every writer that takes rows on request makes the file its whole-raster form makes,
// asking for each row once, in whole steps, and passing failures on unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/entry/format_entry.h"
#include "formats/table/format_table.h"
#include "platform/error.h"
#include "platform/raster.h"
#include "tests/support/test_support.h"

namespace {

// Pixels that differ in every row and column, so a row given twice or in the wrong place
// shows, and that hardly compress, so a PNG file comes in many pieces.
platform::Raster noise(int width, int height) {
    platform::Raster raster(platform::PixelLayout::rgb24());
    raster.setWidth(width);
    raster.setHeight(height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        std::uint32_t state = static_cast<std::uint32_t>(y) * 2654435761u + 1;
        for (int i = 0; i < width * 3; ++i) {
            state = state * 1664525u + 1013904223u;
            row[i] = static_cast<std::uint8_t>(state >> 24);
        }
    }
    return raster;
}

// The rows of a raster, and the requests the writer made.
struct RecordingSource {
    const platform::Raster& picture;
    int rowStep;
    std::mutex mutex;
    std::vector<int> timesGiven;
    std::vector<std::string> faults;

    formats::RowSource source() {
        timesGiven.assign(static_cast<std::size_t>(picture.height()), 0);
        return formats::RowSource{picture.width(), picture.height(), rowStep,
                                  [this](int first, int count, std::uint8_t* out, std::size_t stride) {
                                      const std::lock_guard<std::mutex> lock(mutex);
                                      if (first < 0 || count <= 0 || first + count > picture.height() || first % rowStep != 0 ||
                                          (count % rowStep != 0 && first + count != picture.height()))
                                          faults.push_back(std::to_string(first) + "+" + std::to_string(count));
                                      for (int y = std::max(first, 0); y < std::min(first + count, picture.height()); ++y) {
                                          ++timesGiven[static_cast<std::size_t>(y)];
                                          std::memcpy(out + static_cast<std::size_t>(y - first) * stride,
                                                      picture.constScanLine(y), static_cast<std::size_t>(picture.width()) * 3);
                                      }
                                  }};
    }
};

std::vector<const formats::FormatEntry*> rowWriters() {
    std::vector<const formats::FormatEntry*> entries;
    for (const formats::FormatEntry* entry : formats::formatTable())
        if (entry->writer != nullptr && entry->writer->encodeRows != nullptr) entries.push_back(entry);
    return entries;
}

std::vector<std::uint8_t> collect(const std::function<void(const formats::ByteSink&)>& encode) {
    std::vector<std::uint8_t> file;
    encode([&](formats::Bytes bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); });
    return file;
}

TEST(RowWriters, TheStillWritersTakeRows) {
    std::vector<std::string> names;
    for (const formats::FormatEntry* entry : rowWriters()) names.emplace_back(entry->name);
    for (const char* name : {"PNG", "Netpbm", "BMP"}) EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST(RowWriters, MakeTheWholeRasterFileAskingEachRowOnceInWholeSteps) {
    struct Case {
        int width;
        int height;
        int rowStep;
    };
    // One row; a height that is no multiple of the step; rows wide enough that the file
    // comes in several requests, the last one short; a width whose BMP rows need padding.
    const Case cases[] = {{37, 1, 1}, {37, 50, 8}, {5001, 733, 16}, {2, 3, 4}, {3000, 1200, 4}};
    for (const formats::FormatEntry* entry : rowWriters()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(entry->name) + " " + std::to_string(c.width) + " x " + std::to_string(c.height) + " step " +
                         std::to_string(c.rowStep));
            const platform::Raster picture = noise(c.width, c.height);
            RecordingSource recording{picture, c.rowStep, {}, {}, {}};
            const formats::RowSource rows = recording.source();
            const std::vector<std::uint8_t> streamed =
                collect([&](const formats::ByteSink& sink) { entry->writer->encodeRows(rows, 80, sink); });
            const std::vector<std::uint8_t> whole =
                collect([&](const formats::ByteSink& sink) { entry->writer->encode(picture, 80, sink); });
            EXPECT_TRUE(streamed == whole) << streamed.size() << " bytes against " << whole.size();
            EXPECT_EQ(recording.faults, std::vector<std::string>{});
            EXPECT_EQ(std::count(recording.timesGiven.begin(), recording.timesGiven.end(), 1), c.height);
        }
    }
}

TEST(RowWriters, FailuresOfTheRowsAndOfTheSinkArePassedOnUnchanged) {
    const platform::Raster picture = noise(3000, 2000);
    for (const formats::FormatEntry* entry : rowWriters()) {
        SCOPED_TRACE(entry->name);
        formats::RowSource rows{picture.width(), picture.height(), 8,
                                [&](int first, int count, std::uint8_t* out, std::size_t stride) {
                                    if (first + count >= picture.height() / 2 && first <= picture.height() / 2)
                                        throw platform::Error("rows failed");
                                    for (int y = first; y < first + count; ++y)
                                        std::memcpy(out + static_cast<std::size_t>(y - first) * stride, picture.constScanLine(y),
                                                    static_cast<std::size_t>(picture.width()) * 3);
                                }};
        EXPECT_EQ(test_support::failureOf([&] { entry->writer->encodeRows(rows, 80, [](formats::Bytes) {}); }), "rows failed");

        RecordingSource recording{picture, 8, {}, {}, {}};
        const formats::RowSource good = recording.source();
        std::size_t pieces = 0;
        EXPECT_EQ(test_support::failureOf([&] {
                      entry->writer->encodeRows(good, 80, [&](formats::Bytes) {
                          if (++pieces == 2) throw platform::Error("disk full");
                      });
                  }),
                  "disk full");
        // The writer stopped at the failing piece instead of asking for the rest. (The JPEG
        // encoder's workers fill a few stripes each ahead of the one written, all of this
        // picture; its own tests hold it to its bound.)
        if (entry->name != "JPEG") {
            EXPECT_LT(std::count(recording.timesGiven.begin(), recording.timesGiven.end(), 1), picture.height());
        }
    }
}

TEST(RowWriters, RefusalsComeBeforeAnyRowIsAsked) {
    struct Case {
        const char* format;
        int width;
        int height;
        std::string message;
    };
    const Case cases[] = {{"BMP", 40000, 40000, "The picture is too large for a BMP file"},
                          {"PNG", 0, 0, "PNG image cannot be written (Invalid IHDR data)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const formats::FormatEntry* entry = nullptr;
        for (const formats::FormatEntry* candidate : rowWriters())
            if (candidate->name == c.format) entry = candidate;
        ASSERT_NE(entry, nullptr);
        int asked = 0;
        const formats::RowSource rows{c.width, c.height, 8, [&](int, int, std::uint8_t*, std::size_t) { ++asked; }};
        EXPECT_EQ(test_support::failureOf([&] { entry->writer->encodeRows(rows, 80, [](formats::Bytes) {}); }), c.message);
        EXPECT_EQ(asked, 0);
    }
}

}  // namespace
