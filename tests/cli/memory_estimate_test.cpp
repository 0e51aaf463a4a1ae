#include "cli/memory_estimate.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "formats/bmp/bmp_writer.h"
#include "formats/jpeg/jpeg_encoder.h"
#include "formats/png/png_writer.h"
#include "formats/table/format_table.h"
#include "tests/support/test_support.h"
#include "tests/support/sanitizers.h"

namespace {

namespace fs = std::filesystem;

using test_support::kSanitized;

// Peak resident bytes of one run of the built program, from the kernel's own count.
std::uint64_t peakOfRun(const std::vector<std::string>& arguments) {
    const std::string program = (fs::path(QUORVEX_BINARY_DIR) / "cli" / "quorvex-batch").string();
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    EXPECT_EQ(wait4(child, &status, 0, &usage), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << arguments.back();
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// A photograph-like picture: gradients and noise, so that encoders have work to do.
platform::Raster noisyPicture(int width, int height) {
    platform::Raster raster = test_support::solidRaster(width, height, platform::kBlack);
    std::mt19937 random(3);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const auto noise = static_cast<int>(random() % 64);
            row[3 * x] = static_cast<std::uint8_t>((x * 255 / width + noise) & 0xFF);
            row[3 * x + 1] = static_cast<std::uint8_t>((y * 255 / height + noise) & 0xFF);
            row[3 * x + 2] = static_cast<std::uint8_t>(noise * 3);
        }
    }
    return raster;
}

// The estimate is an upper bound of what a run takes past the program's own start-up
// (measured with a picture of one pixel), for each kind of input and output and for the
// final sizes that grow the result most.
TEST(MemoryEstimate, BoundsWhatAConversionTakes) {
    // A sanitized program's peak holds the sanitizer's shadow memory and quarantine too.
    if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory is in every peak";
    test_support::TempDir dir;
    const std::string sheets = (test_support::sourceDir() / "assets").string();
    const platform::Raster picture = noisyPicture(1200, 900);
    test_support::writeBytes(dir / "p.png", formats::png::encodePng(picture));
    test_support::writeBytes(dir / "p.bmp", formats::bmp::encodeBmp24(picture));
    test_support::writeBytes(dir / "p.jpg", formats::jpeg::encodeJpeg(picture, 95));
    test_support::writeBytes(dir / "tiny.png", formats::png::encodePng(test_support::solidRaster(1, 1, platform::kWhite)));
    const std::uint64_t startUp =
        peakOfRun({"--sheets", sheets, "-q", (dir / "tiny.png").string(), "-o", (dir / "t.ppm").string()});

    struct Case {
        const char* input;
        const char* format;  // the extension its reader is found by
        const char* output;
        int finalSize;
    };
    const std::vector<Case> cases = {
        {"p.png", "png", "o.ppm", 4}, {"p.png", "png", "o.png", 4}, {"p.bmp", "bmp", "o.jpg", 4},
        {"p.jpg", "jpg", "o.bmp", 2}, {"p.jpg", "jpg", "o.jpg", 4},
    };
    for (const Case& c : cases) {
        const std::string symbol = c.finalSize == 4 ? "4" : "8";
        const std::uint64_t peak =
            peakOfRun({"--sheets", sheets, "-q", "--seed", "1", "--symbol-size", symbol, "--final-size",
                       std::to_string(c.finalSize), (dir / c.input).string(), "-o", (dir / c.output).string()});
        const mosaic::MosaicSettings settings{c.finalSize == 4 ? 4 : 8, 1, c.finalSize};
        // A file output is streamed through its writer's rows.
        const formats::Writer* writer = formats::findWriter(fs::path(c.output).extension().string().substr(1))->writer;
        const std::uint64_t estimate =
            cli::estimatePeakBytes(*formats::findReader(c.format), fs::file_size(dir / c.input),
                                   formats::rgba::DeclaredSize{1200, 900}, settings, writer->encodeRows ? writer : nullptr);
        EXPECT_LE(peak - std::min(peak, startUp), estimate) << c.input << " to " << c.output;
        // Not so loose that it would keep jobs apart that fit together: twice the growth,
        // and the few megabytes of rows a streamed writer holds whatever the picture.
        EXPECT_LE(estimate, 2 * (peak - std::min(peak, startUp)) + (12u << 20)) << c.input << " to " << c.output;
        fs::remove(dir / c.output);
    }
}

}  // namespace

namespace {

// A streamed job holds the source and the plan, not the result: for a 12-megapixel
// photograph at final size 4 the estimate falls from more than a gigabyte to a tenth of
// that, so the gate lets several such jobs run where one ran before.
TEST(MemoryEstimate, StreamedJobsCountTheSourceAndThePlanNotTheResult) {
    const formats::FormatEntry& jpeg = *formats::findReader("jpg");
    const formats::rgba::DeclaredSize size{4000, 3000};
    const mosaic::MosaicSettings settings{8, 1, 4};
    const std::uint64_t fileBytes = 4u << 20;
    const std::uint64_t whole = cli::estimatePeakBytes(jpeg, fileBytes, size, settings);
    EXPECT_GE(whole, 2 * 576000000ull);  // the result and its encoded copy
    const std::uint64_t source = 12000000ull * (jpeg.reader->cost.kept + jpeg.reader->cost.decoding + 3);
    for (const char* output : {"ppm", "png", "bmp", "jpg"}) {
        SCOPED_TRACE(output);
        const formats::Writer* writer = formats::findWriter(output)->writer;
        ASSERT_NE(writer->encodeRows, nullptr);
        const std::uint64_t streamed = cli::estimatePeakBytes(jpeg, fileBytes, size, settings, writer);
        const std::uint64_t rows = writer->rowsMemory(16000, 12000);
        // The file, the source, a byte for each cell's tile set and the scaled tiles, the writer's rows.
        EXPECT_GE(streamed, fileBytes + source + 3000000 + rows);
        EXPECT_LE(streamed, fileBytes + source + 3000000 + rows + (2u << 20));
        // What a writer holds is a few stripes, far from the result's 576 MB.
        EXPECT_LE(rows, 200000000u);
        EXPECT_GE(whole / streamed, 4u);
        // Not streamed: the same road as before, the same estimate.
        EXPECT_EQ(cli::estimatePeakBytes(jpeg, fileBytes, size, settings, nullptr), whole);
    }
    // A declared size past any raster side saturates instead of wrapping.
    const std::uint64_t absurd = cli::estimatePeakBytes(jpeg, fileBytes, formats::rgba::DeclaredSize{1u << 31, 1u << 31},
                                                        settings, formats::findWriter("ppm")->writer);
    EXPECT_GE(absurd, std::uint64_t{1} << 62);
}

}  // namespace
