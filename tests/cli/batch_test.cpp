/*
 * Runs the built quorvex-batch program through the shell and judges it by its exit status, its two
 * output streams and the files it leaves. The fixture writes small pictures into a temporary
 * folder; run() puts the folder of glyph sheets in front of the arguments, and runBatch() quotes
 * them, runs the command and collects what came out. Where two mosaics are compared, both runs get
 * the same seed, so that a difference comes from the input or the output path under test. Pipes
 * are built as shell commands from programCommand().
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_encoder.h"
#include "picture_io/t_jpeg_image.h"
#include "formats/bmp/bmp_reader.h"
#include "formats/bmp/bmp_writer.h"
#include "formats/png/png_writer.h"
#include "tests/formats/ico/icon_builder.h"
#include "tests/formats/jpeg/jpeg_encode_reference.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

struct RunResult {
    // Stays -1 when the shell itself did not exit normally. A program that dies by a signal below
    // the shell usually shows as 128 plus the signal's number instead.
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// Makes one shell word of any text. Inside single quotes the shell takes everything literally
// except the quote itself, so that one closes the quotes, adds an escaped quote and opens them
// again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

std::string readText(const fs::path& path) {
    const auto bytes = test_support::readBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Gives the command without a working directory or redirections, so that the pipe tests can join
// several. The program comes from the build folder and not from PATH.
std::string programCommand(const std::vector<std::string>& arguments) {
    const fs::path program = fs::path(QUORVEX_BINARY_DIR) / "cli" / "quorvex-batch";
    std::string command = quoted(program.string());
    for (const auto& argument : arguments) command += " " + quoted(argument);
    return command;
}

// Runs the built program with the given arguments in a working directory, its standard
// input read from a file (or empty).
RunResult runBatch(const fs::path& workingDir, const std::vector<std::string>& arguments, const fs::path& input = "/dev/null") {
    // Relative names in the arguments are meant from workingDir, and "&&" keeps the program from
    // running elsewhere when the change of folder fails.
    std::string command = "cd " + quoted(workingDir.string()) + " && " + programCommand(arguments);
    const fs::path outFile = workingDir / ".stdout";
    const fs::path errFile = workingDir / ".stderr";
    // Both streams go to files with full paths, so they can be read after the program has ended,
    // however much it wrote.
    command += " >" + quoted(outFile.string()) + " 2>" + quoted(errFile.string()) + " <" + quoted(input.string());
    const int status = std::system(command.c_str());
    RunResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readText(outFile);
    result.err = readText(errFile);
    // Removed so that a test which looks through the folder afterwards finds only what the program
    // left.
    fs::remove(outFile);
    fs::remove(errFile);
    return result;
}

// A picture with a gradient, so that cells get different levels.
platform::Raster gradient(int width, int height) {
    platform::Raster raster = test_support::solidRaster(width, height, platform::kBlack);
    // Red runs from 0 to 255 across and green from 0 to 255 down, with blue at 128. At a width of
    // 64, x = 32 gives 32 * 255 / 63 = 129. The max() keeps a picture one pixel wide or high from
    // dividing by zero.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            raster.setPixel(x, y,
                            platform::rgb(static_cast<std::uint32_t>(x * 255 / std::max(1, width - 1)),
                                          static_cast<std::uint32_t>(y * 255 / std::max(1, height - 1)), 128));
    return raster;
}

// GoogleTest makes a new fixture for each test, so files written by one test are not there in the
// next.
class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        sheets_ = test_support::sourceDir() / "assets";
        test_support::writeBytes(dir_ / "a.bmp", formats::bmp::encodeBmp24(gradient(64, 48)));
        test_support::writeBytes(dir_ / "b.bmp", formats::bmp::encodeBmp24(gradient(40, 40)));
        test_support::writeBytes(dir_ / "c.jpg", formats::jpeg::encodeJpeg(gradient(50, 30), 90));
        // Seventeen bytes that start with "BX" where a bitmap file has "BM".
        test_support::writeBytes(dir_ / "broken.bmp", {'B', 'X', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    }

    RunResult run(std::vector<std::string> arguments, const fs::path& input = "/dev/null") {
        // Goes in front because a test's own arguments may end in an option that lacks its value,
        // such as "a.bmp -o"; put behind, "--sheets" would be taken as that value.
        arguments.insert(arguments.begin(), {"--sheets", sheets_.string()});
        return runBatch(dir_.path(), arguments, input);
    }

    // Both inputs give the same PPM output, byte for byte, at several mosaic settings.
    void expectSameOutput(const fs::path& picture, const fs::path& bmp) {
        const std::vector<std::vector<std::string>> settings = {
            {"--symbol-size", "4", "--final-size", "1"},
            {"--symbol-size", "8", "--brightness", "2", "--final-size", "2"},
            {"--symbol-size", "16", "--brightness", "4", "--final-size", "4"},
        };
        for (const auto& setting : settings) {
            std::vector<std::string> arguments = setting;
            // "-o" comes last in the shared part, so each copy only has to add its output name and
            // its input.
            arguments.insert(arguments.end(), {"--seed", "11", "-o"});
            auto first = arguments;
            first.insert(first.end(), {"picture.ppm", picture.string()});
            auto second = arguments;
            second.insert(second.end(), {"bmp.ppm", bmp.string()});
            const RunResult one = run(first);
            // A failed ASSERT in a helper leaves only the helper, so the test that called it still
            // goes on to its next picture.
            ASSERT_EQ(one.exitStatus, 0) << picture << ": " << one.err;
            ASSERT_EQ(run(second).exitStatus, 0) << bmp;
            const auto output = test_support::readBytes(dir_ / "picture.ppm");
            // Two outputs without pixels would compare equal, so the size is looked at before the
            // bytes.
            EXPECT_GT(output.size(), 15u);
            EXPECT_EQ(output, test_support::readBytes(dir_ / "bmp.ppm")) << picture << " with " << setting[1];
        }
    }

    TempDir dir_;
    fs::path sheets_;
};

TEST_F(BatchTest, SameSeedGivesTheSameBytesAndAnotherSeedOtherBytes) {
    ASSERT_EQ(run({"--seed", "7", "a.bmp", "-o", "one.jpg"}).exitStatus, 0);
    ASSERT_EQ(run({"--seed", "7", "a.bmp", "-o", "two.jpg"}).exitStatus, 0);
    ASSERT_EQ(run({"--seed", "8", "a.bmp", "-o", "three.jpg"}).exitStatus, 0);
    const auto one = test_support::readBytes(dir_ / "one.jpg");
    // Rules out that the comparison below passes on two empty files.
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, test_support::readBytes(dir_ / "two.jpg"));
    EXPECT_NE(one, test_support::readBytes(dir_ / "three.jpg"));
}

TEST_F(BatchTest, ThreeOutputFormatsShowTheSameMosaic) {
    for (const char* name : {"m.ppm", "m.bmp", "m.jpg"})
        ASSERT_EQ(run({"--seed", "3", "--final-size", "2", "a.bmp", "-o", name}).exitStatus, 0) << name;

    const platform::Raster fromBmp = formats::bmp::readBmpFile((dir_ / "m.bmp").string());
    // The input is 64 x 48 and the final size is 2, so each side doubles.
    ASSERT_EQ(fromBmp.width(), 128);
    ASSERT_EQ(fromBmp.height(), 96);

    const std::string ppm = readText(dir_ / "m.ppm");
    const std::string header = "P6\n128 96\n255\n";
    ASSERT_EQ(ppm.substr(0, header.size()), header);
    // Exactly 14 header bytes and 128 * 96 * 3 = 36864 bytes of pixels, with nothing behind them.
    ASSERT_EQ(ppm.size(), header.size() + 128 * 96 * 3);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) {
            // Three bytes a pixel, row after row without padding: x = 2 in row 1 starts at 14 +
            // (128 + 2) * 3 = 404.
            const std::size_t at = header.size() + (static_cast<std::size_t>(y) * 128 + static_cast<std::size_t>(x)) * 3;
            // char may be signed, so a byte of 200 could turn negative when widened; the cast to
            // unsigned char keeps it at 200.
            ASSERT_EQ(platform::rgb(static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
                                    static_cast<unsigned char>(ppm[at + 2])),
                      fromBmp.pixel(x, y))
                << x << "," << y;
        }

    picture_io::TJPEGImage jpeg(test_support::readBytes(dir_ / "m.jpg"));
    ASSERT_EQ(jpeg.width(), 128);
    ASSERT_EQ(jpeg.height(), 96);
    platform::Raster decoded = test_support::solidRaster(128, 96, platform::kWhite);
    // Drawn into a rectangle of its own size, so no scaling adds to the differences measured
    // below.
    jpeg.draw(decoded, platform::Rect{0, 0, 128, 96});
    // Sharp glyph edges ring under JPEG, but every 8 x 8 cell keeps its brightness.
    double worst = 0;
    for (int cy = 0; cy < 96; cy += 8)
        for (int cx = 0; cx < 128; cx += 8) {
            double jpegSum = 0;
            double losslessSum = 0;
            for (int y = cy; y < cy + 8; ++y)
                for (int x = cx; x < cx + 8; ++x) {
                    jpegSum += platform::greenOf(decoded.pixel(x, y));
                    losslessSum += platform::greenOf(fromBmp.pixel(x, y));
                }
            // The sums cover 64 pixels, so dividing by 64 gives the difference of the two averages
            // in levels. Sums of 6400 and 6080 differ by 5 levels; a difference of 512 in the sums
            // gives 8.0 and fails.
            worst = std::max(worst, std::abs(jpegSum - losslessSum) / 64);
        }
    EXPECT_LT(worst, 8.0) << "the JPEG shows the lossless mosaic within its losses";
}

TEST_F(BatchTest, ABadFileInTheMiddleIsReportedAndTheOthersAreWritten) {
    fs::create_directory(dir_ / "out");
    const RunResult result = run({"--seed", "1", "a.bmp", "broken.bmp", "c.jpg", "b.bmp", "--out-dir", "out"});
    // Status 1 tells that the run went through with a failure, as against 2 for a command line
    // that is refused. The files behind the broken one must still be there.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("broken.bmp: Bitmap image is not valid.\n"), std::string::npos) << result.err;
    for (const char* name : {"a.jpg", "c.jpg", "b.jpg"}) EXPECT_TRUE(fs::is_regular_file(dir_ / "out" / name)) << name;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "broken.jpg"));
}

TEST_F(BatchTest, AMissingInputNamesItsFullPath) {
    const RunResult result = run({"nothere.bmp", "-o", "x.jpg"});
    EXPECT_EQ(result.exitStatus, 1);
    // The message starts with the name as it was typed, and the quoted path is the full one.
    const std::string expected =
        "nothere.bmp: Cannot open file \"" + (dir_.path() / "nothere.bmp").string() + "\". No such file or directory.\n";
    EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
}

TEST_F(BatchTest, CommandLinesThatCannotBeFollowedExitWithTwo) {
    struct Case {
        std::vector<std::string> arguments;
        // Text that the error output must contain: the option or the file that is at fault.
        std::string named;
    };
    const std::vector<Case> cases = {
        {{"--symbol-size", "5", "a.bmp", "-o", "x.jpg"}, "--symbol-size"},
        {{"--brightness", "3", "a.bmp", "-o", "x.jpg"}, "--brightness"},
        {{"--final-size=8", "a.bmp", "-o", "x.jpg"}, "--final-size"},
        {{"--quality", "0", "a.bmp", "-o", "x.jpg"}, "--quality"},
        {{"--quality", "101", "a.bmp", "-o", "x.jpg"}, "--quality"},
        {{"--quality", "8x", "a.bmp", "-o", "x.jpg"}, "--quality"},
        {{"--jobs", "0", "a.bmp", "-o", "x.jpg"}, "--jobs"},
        {{"--frobnicate", "a.bmp", "-o", "x.jpg"}, "--frobnicate"},
        {{"a.bmp", "-o"}, "-o"},
        {{"a.bmp", "b.bmp", "-o", "x.jpg"}, "-o"},
        {{"a.bmp"}, "-o"},
        {{"a.bmp", "-o", "x.tga"}, "x.tga"},  // GIF is written now, as a moving format
        {{"--format", "tga", "a.bmp", "-o", "x.jpg"}, "--format"},
        {{"a.bmp", "-o", "x.jpg", "--out-dir", "."}, "--out-dir"},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.exitStatus, 2) << c.named;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("usage: quorvex-batch"), std::string::npos) << result.err;
    }
    // One look after the loop is enough, as a file written by any of the runs would still be
    // there.
    EXPECT_FALSE(fs::exists(dir_ / "x.jpg"));
}

TEST_F(BatchTest, AnOutputNeverReplacesAnInput) {
    // Kept to show after both runs that the input's bytes are untouched.
    const auto before = test_support::readBytes(dir_ / "c.jpg");
    const RunResult same = run({"c.jpg", "-o", "c.jpg"});
    EXPECT_EQ(same.exitStatus, 2);
    EXPECT_NE(same.err.find("c.jpg"), std::string::npos) << same.err;

    // In --out-dir form the input c.jpg would be written as ./c.jpg.
    const RunResult inPlace = run({"a.bmp", "c.jpg", "--out-dir", "."});
    EXPECT_EQ(inPlace.exitStatus, 2);
    EXPECT_EQ(test_support::readBytes(dir_ / "c.jpg"), before);
    EXPECT_FALSE(fs::exists(dir_ / "a.jpg")) << "nothing is converted when the command line is refused";
}

TEST_F(BatchTest, InputsThatWouldShareAnOutputAreRefusedBeforeAnyWork) {
    fs::create_directory(dir_ / "out");
    // The folder form swaps the extension for .jpg, so a.bmp and this a.jpg would both become
    // out/a.jpg.
    test_support::writeBytes(dir_ / "a.jpg", formats::jpeg::encodeJpeg(gradient(8, 8), 90));
    // b.bmp comes first and clashes with nothing; that out/b.jpg is missing shows that the names
    // are compared before the first conversion.
    const RunResult result = run({"b.bmp", "a.bmp", "a.jpg", "--out-dir", "out"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("a.bmp"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "b.jpg"));
}

TEST_F(BatchTest, AMissingSheetIsReportedOnceAndTheRunGoesOn) {
    fs::create_directory(dir_ / "nosheets");
    fs::create_directory(dir_ / "out");
    // Calls runBatch() directly, since run() would name the real folder of sheets as well.
    const RunResult result =
        runBatch(dir_.path(), {"--sheets", (dir_ / "nosheets").string(), "--seed", "2", "a.bmp", "b.bmp", "--out-dir", "out"});
    // The pictures are written although a sheet is missing, yet the status is 1, so a script can
    // tell that the result is not complete.
    EXPECT_EQ(result.exitStatus, 1);
    const std::string message =
        "Cannot open file \"" + (dir_ / "nosheets" / "quorvex.bmp").string() + "\". No such file or directory.";
    // The second search starts one character behind the first hit, so it finds a repeat and not
    // the same message again. Two pictures are converted, and a message for each would fail here.
    const auto first = result.err.find(message);
    ASSERT_NE(first, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(message, first + 1), std::string::npos) << "reported once: " << result.err;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "out" / "a.jpg"));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "out" / "b.jpg"));

    // Every cell stays undrawn, so the lossless result is white all over.
    ASSERT_EQ(runBatch(dir_.path(), {"--sheets", (dir_ / "nosheets").string(), "a.bmp", "-o", "white.bmp"}).exitStatus, 1);
    const platform::Raster white = formats::bmp::readBmpFile((dir_ / "white.bmp").string());
    ASSERT_EQ(white.width(), 64);
    for (int y = 0; y < white.height(); ++y)
        for (int x = 0; x < white.width(); ++x) ASSERT_EQ(white.pixel(x, y), platform::kWhite) << x << "," << y;
}

TEST_F(BatchTest, SheetsComeFromTheWorkingDirectoryUnlessAFolderIsChosenWhichIsThenTheOnlyPlace) {
    for (const char* sheet : {"quorvex.bmp", "quorvex2.bmp", "quorvex3.bmp", "quorvex4.bmp"})
        fs::copy_file(sheets_ / sheet, dir_ / sheet);
    // Runs without --sheets, so the four files just copied into the working folder are the ones
    // used. With equal seeds the result must match the run that names the assets folder.
    const RunResult here = runBatch(dir_.path(), {"--seed", "3", "a.bmp", "-o", "here.bmp"});
    EXPECT_EQ(here.exitStatus, 0) << here.err;
    EXPECT_EQ(here.err, "");
    ASSERT_EQ(run({"--seed", "3", "a.bmp", "-o", "assets.bmp"}).exitStatus, 0);
    EXPECT_EQ(test_support::readBytes(dir_ / "here.bmp"), test_support::readBytes(dir_ / "assets.bmp"));

    fs::create_directory(dir_ / "nosheets");
    // The working folder still holds all four sheets from above, so the failure shows that a
    // chosen folder without sheets does not fall back to it. The relative name given here appears
    // as a full path in the message.
    const RunResult chosen = runBatch(dir_.path(), {"--sheets", "nosheets", "a.bmp", "-o", "chosen.bmp"});
    EXPECT_EQ(chosen.exitStatus, 1);
    EXPECT_EQ(chosen.err,
              "Cannot open file \"" + (dir_ / "nosheets" / "quorvex.bmp").string() + "\". No such file or directory.\n");
}

// The size of a binary P6 file's picture, or -1 x -1 when it is none.
std::pair<int, int> ppmSize(const fs::path& path) {
    const std::string text = readText(path);
    int width = -1;
    int height = -1;
    // rfind() with position 0 tests only the start of the text, and the numbers are read from
    // behind the three bytes "P6\n". When either number is missing the answer is -1 x -1, which
    // matches no real picture.
    if (text.rfind("P6\n", 0) != 0 || std::sscanf(text.c_str() + 3, "%d %d", &width, &height) != 2) return {-1, -1};
    return {width, height};
}

TEST_F(BatchTest, EveryReaderConvertsThroughTheBatchTool) {
    REQUIRE_TESTDATA();
    const fs::path shared = test_support::testdataDir();
    // A lone 48 x 48 icon image: converted at its own size, as after the window showed it.
    test_support::writeBytes(dir_ / "lone48.ico",
                             icon_test::iconFile({{48, 48, 0, icon_test::solidDib(48, 48, platform::rgb(200, 220, 240))}}));
    struct Case {
        fs::path input;
        int width;
        int height;
    };
    // The sizes are those of the inputs; the output has twice each side. 127 is no multiple of the
    // symbol size, so 254 x 128 also shows that the result is not rounded to whole cells.
    const std::vector<Case> cases = {
        {shared / "bmpsuite/g/pal1.bmp", 127, 64},
        {shared / "bmpsuite/g/pal4rle.bmp", 127, 64},
        {shared / "bmpsuite/g/pal8os2.bmp", 127, 64},
        {shared / "bmpsuite/g/rgb16-565.bmp", 127, 64},
        {shared / "bmpsuite/g/rgb32bf.bmp", 127, 64},
        {shared / "jpeg/libjpeg-turbo/testorig.jpg", 227, 149},
        {shared / "jpeg/libjpeg-turbo/testimgp.jpg", 227, 149},
        {shared / "jpeg/libjpeg-turbo/testimggray.jpg", 227, 149},
        {shared / "ico/pillow/hopper.ico", 16, 16},
        {dir_ / "lone48.ico", 48, 48},
    };
    for (const Case& c : cases) {
        const RunResult result = run({"--seed", "5", "--final-size", "2", c.input.string(), "-o", "out.ppm"});
        EXPECT_EQ(result.exitStatus, 0) << c.input << ": " << result.err;
        EXPECT_EQ(ppmSize(dir_ / "out.ppm"), std::make_pair(c.width * 2, c.height * 2)) << c.input;
        // Removed so that the next case cannot be judged by the file of this one.
        fs::remove(dir_ / "out.ppm");
    }
}

TEST_F(BatchTest, RefusedFilesGiveTheReadersMessages) {
    REQUIRE_TESTDATA();
    const fs::path shared = test_support::testdataDir();
    // Three bytes, where an icon file's header alone takes six.
    test_support::writeBytes(dir_ / "short.ico", {0, 0, 1});
    // A whole header, but its type field is 2 where an icon has 1.
    test_support::writeBytes(dir_ / "type2.ico", {0, 0, 2, 0, 1, 0});
    test_support::writeBytes(dir_ / "empty.jpg", {});
    // Bitmap bytes under a JPEG name. The case expects a JPEG error, since a file given by name is
    // read by the reader of its extension and not by its first bytes.
    test_support::writeBytes(dir_ / "bitmap.jpg", formats::bmp::encodeBmp24(gradient(4, 4)));
    struct Case {
        fs::path input;
        std::string message;
    };
    // picture.pcx is never written: the extension is refused before it matters that the file is
    // missing.
    const std::vector<Case> cases = {
        {shared / "bmpsuite/b/badplanes.bmp", "Bitmap image is not valid."},
        {shared / "bmpsuite/b/reallybig.bmp", "System Error.  Code: 12.\nCannot allocate memory."},
        {dir_ / "short.ico", "Stream read error."},
        {dir_ / "type2.ico", "Icon image is not valid."},
        {dir_ / "empty.jpg", "JPEG error #42."},
        {dir_ / "bitmap.jpg", "JPEG error #53."},
        {dir_ / "picture.pcx", "Unknown picture file extension (.pcx)"},
    };
    for (const Case& c : cases) {
        const RunResult result = run({c.input.string(), "-o", "out.ppm"});
        EXPECT_EQ(result.exitStatus, 1) << c.input;
        // Only the start of the error output is compared: the input's name, a colon and the
        // message. What follows is left open.
        EXPECT_EQ(result.err.rfind(c.input.string() + ": " + c.message, 0), 0u) << result.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.ppm")) << c.input;
    }
}

// The pixels of a binary P6 file, as colour values row by row.
std::vector<platform::Color> ppmPixels(const fs::path& path) {
    const std::string text = readText(path);
    std::vector<platform::Color> pixels;
    const auto [width, height] = ppmSize(path);
    // Rebuilds the header from the size to know its length, which holds for the form the program
    // writes: the size on one line and 255 on the next. A comment line in the header would shift
    // the pixels.
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // Steps by whole pixels; one or two bytes left over at the end are not read.
    for (std::size_t at = header.size(); at + 2 < text.size(); at += 3)
        pixels.push_back(platform::rgb(static_cast<unsigned char>(text[at]), static_cast<unsigned char>(text[at + 1]),
                                       static_cast<unsigned char>(text[at + 2])));
    return pixels;
}

// A file of each of the batch tool's own formats, saved by a common tool, gives the same
// mosaic as its pixels given as a 24-bit BMP (tests/data/<format>/make_fixtures.sh).
TEST_F(BatchTest, FilesOfEachFormatGiveTheSameMosaicAsTheirPixelsAsBmp) {
    const fs::path data = test_support::sourceDir() / "tests/data";
    for (const char* file : {"png/rgb16.png",
                             "png/grey4.png",
                             "png/palette8.png",
                             "png/rgba8.png",
                             "png/rgba8_interlaced.png",
                             "png/palette_trns.png",
                             "webp/lossless_alpha.webp",
                             "webp/lossy_q50.webp",
                             "webp/lossy_alpha.webp",
                             "tiff/rgb16.tif",
                             "tiff/rgba_associated.tif",
                             "tiff/jpeg.tif",
                             "gif/interlaced.gif",
                             "gif/transparent.gif",
                             "gif/offset.gif",
                             "heif/heic_q50.heic",
                             "heif/heic_alpha.heic",
                             "heif/avif_alpha.avif",
                             "netpbm/rgb_raw.ppm",
                             "netpbm/rgb_plain.ppm",
                             "netpbm/rgb_maxval65535.ppm",
                             "netpbm/grey_plain.pgm",
                             "netpbm/bits_raw.pbm",
                             "netpbm/rgb_alpha.pam"}) {
        const fs::path picture = data / file;
        // Each picture has a BMP of the same stem beside it. replace_extension() changes the path
        // it is called on, so it works on a copy and leaves picture as it is.
        expectSameOutput(picture, fs::path(picture).replace_extension(".bmp"));
    }
}

// A JPEG's Exif orientation is not followed, as the window does not follow it: the same
// picture with the tag "rotate a quarter turn" gives the mosaic of its stored pixels.
TEST_F(BatchTest, AJpegsExifOrientationIsNotFollowed) {
    const auto plain = test_support::readBytes(dir_ / "c.jpg");
    // The first two bytes of a JPEG mark its start; the Exif segment belongs directly behind them,
    // before the rest of the file.
    std::vector<std::uint8_t> tagged(plain.begin(), plain.begin() + 2);
    // The length of 34 counts the segment without its two marker bytes, 36 bytes in all. "MM"
    // makes the numbers big-endian, and the single entry is tag 0x0112, the orientation, as one
    // 16-bit value of 6.
    const std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0,    34,   'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                                            0,    1,    0x01, 0x12, 0,   3,   0,   0,   0, 1, 0,   6,   0, 0,  0, 0, 0, 0};
    tagged.insert(tagged.end(), app1.begin(), app1.end());
    tagged.insert(tagged.end(), plain.begin() + 2, plain.end());
    test_support::writeBytes(dir_ / "rotated.jpg", tagged);
    // The second picture is the untagged JPEG here and not a BMP; the helper only needs two files
    // with the same stored pixels.
    expectSameOutput(dir_ / "rotated.jpg", dir_ / "c.jpg");
    // picture.ppm is left from the helper's last setting, which has a final size of 4. A turned
    // picture would be 120 x 200 instead of 200 x 120.
    EXPECT_EQ(ppmSize(dir_ / "picture.ppm"), std::make_pair(50 * 4, 30 * 4)) << "not turned";
}

TEST_F(BatchTest, PngOutputHoldsThePpmOutputsPixels) {
    for (const char* setting : {"1", "4"}) {
        ASSERT_EQ(run({"--seed", "4", "--final-size", setting, "a.bmp", "-o", "m.png"}).exitStatus, 0);
        ASSERT_EQ(run({"--seed", "4", "--final-size", setting, "a.bmp", "-o", "m.ppm"}).exitStatus, 0);
        // Read back by libpng directly, not by the program's own reader.
        const test_support::PngImage png = test_support::readPng(dir_ / "m.png");
        const std::vector<platform::Color> expected = ppmPixels(dir_ / "m.ppm");
        ASSERT_EQ(std::make_pair(png.width, png.height), ppmSize(dir_ / "m.ppm"));
        // Ensures that the index into expected stays in range in the loops below, even if the PPM
        // were cut short.
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(png.width) * static_cast<std::size_t>(png.height));
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x) {
                const std::uint8_t* p = png.pixel(x, y);
                ASSERT_EQ(platform::rgb(p[0], p[1], p[2]), expected[static_cast<std::size_t>(y) * png.width + x])
                    << x << "," << y;
            }
    }
}

TEST_F(BatchTest, StandardInputAndOutputWorkInAPipe) {
    const fs::path png = test_support::sourceDir() / "tests/data/png/rgba8.png";
    // The same picture and seed given by name, as the measure for the piped run.
    ASSERT_EQ(run({"--seed", "6", png.string(), "-o", "direct.ppm"}).exitStatus, 0);
    // picture | quorvex-batch - -o - --format png | quorvex-batch - -o - --format ppm
    const std::string command = "cd " + quoted(dir_.path().string()) + " && " +
                                programCommand({"--sheets", sheets_.string(), "--seed", "6", "-", "-o", "-", "--format", "ppm"}) +
                                " <" + quoted(png.string()) + " >piped.ppm && " +
                                programCommand({"--sheets", sheets_.string(), "--seed", "6", "-", "-o", "-", "--format", "png"}) +
                                " <" + quoted(png.string()) + " | " +
                                programCommand({"--sheets", sheets_.string(), "--seed", "6", "-", "-o", "-", "--format", "bmp"}) +
                                " >twice.bmp";
    // A pipeline's status is that of its last program, so a failure of the run before it shows
    // only through the picture that arrives.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(test_support::readBytes(dir_ / "piped.ppm"), test_support::readBytes(dir_ / "direct.ppm"));
    // Two passes at the default final size of 1 keep the picture's width of 61. Its bytes have no
    // counterpart to compare with, as the second pass made a mosaic of a mosaic.
    EXPECT_EQ(formats::bmp::readBmpFile((dir_ / "twice.bmp").string()).width(), 61);

    // Without --format, standard output gets a JPEG; every kind is told from its first bytes.
    for (const char* input : {"a.bmp", "c.jpg"}) {
        const RunResult result = run({"-", "-o", "-"}, dir_ / input);
        EXPECT_EQ(result.exitStatus, 0) << input << ": " << result.err;
        // The bytes with which a JPEG file starts.
        EXPECT_EQ(result.out.substr(0, 3), "\xFF\xD8\xFF") << input;
    }
    test_support::writeBytes(dir_ / "text.txt", {'h', 'e', 'l', 'l', 'o'});
    // With no name there is no extension to go by, so five bytes of text cannot be matched to a
    // reader. The message names the input as "-", the way it was typed.
    const RunResult unknown = run({"-", "-o", "x.jpg"}, dir_ / "text.txt");
    EXPECT_EQ(unknown.exitStatus, 1);
    EXPECT_EQ(unknown.err, "-: The kind of picture on standard input cannot be told from its first bytes.\n");
    // "-" stands twice in the list, and the second one would find the stream used up, so the
    // command line is refused with 2.
    EXPECT_EQ(run({"-", "a.bmp", "-", "--out-dir", "out"}).exitStatus, 2) << "standard input is read once";
}

// The batch tool reads the PPM it writes, from a pipe as from a file of that name:
// quorvex-batch --format ppm -o - a.bmp | quorvex-batch - -o piped.png
TEST_F(BatchTest, APpmItWroteIsReadBackFromAPipeAndByName) {
    // These two runs go through a named file and give the expected result. The seeds, 3 and then
    // 8, have to be the same in the pipe below for the bytes to match.
    ASSERT_EQ(run({"--seed", "3", "a.bmp", "-o", "frame.ppm"}).exitStatus, 0);
    ASSERT_EQ(run({"--seed", "8", "frame.ppm", "-o", "named.png"}).exitStatus, 0);
    const std::string command =
        "cd " + quoted(dir_.path().string()) + " && " +
        programCommand({"--sheets", sheets_.string(), "--seed", "3", "--format", "ppm", "-o", "-", "a.bmp"}) + " | " +
        programCommand({"--sheets", sheets_.string(), "--seed", "8", "-", "-o", "piped.png"});
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(test_support::readBytes(dir_ / "piped.png"), test_support::readBytes(dir_ / "named.png"));
    EXPECT_EQ(test_support::readPng(dir_ / "named.png").width, 64 * 1);
}

TEST_F(BatchTest, OutDirIsCreatedWithItsParents) {
    // One input by name and one from standard input in a single run. The latter has no name to
    // derive an output from and is written as stdin.png; its width of 40 tells b.bmp from the 64
    // of a.bmp.
    const RunResult result = run({"--seed", "1", "a.bmp", "-", "--format", "png", "--out-dir", "new/deeper"}, dir_ / "b.bmp");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(test_support::readPng(dir_ / "new/deeper/a.png").width, 64);
    EXPECT_EQ(test_support::readPng(dir_ / "new/deeper/stdin.png").width, 40);

    // A regular file in the place of a parent folder, so that creating the folder fails with "Not
    // a directory" for any user.
    test_support::writeBytes(dir_ / "plain", {'x'});
    const RunResult blocked = run({"a.bmp", "b.bmp", "--out-dir", "plain/sub"});
    EXPECT_EQ(blocked.exitStatus, 1);
    EXPECT_EQ(blocked.err, "quorvex-batch: Cannot create folder \"" + (dir_ / "plain/sub").string() + "\". Not a directory.\n")
        << "one message, not one a file";
}

// cmake --install puts the manual page and the bash completion where man and bash look.
TEST_F(BatchTest, ManualPageAndCompletionAreInstalled) {
    const fs::path prefix = dir_ / "prefix";
    // The prefix lies in the test's own folder, so nothing is installed into the system. The
    // output is dropped, and the status below tells whether it worked.
    const std::string install =
        "cmake --install " + quoted(QUORVEX_BINARY_DIR) + " --prefix " + quoted(prefix.string()) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0);
    const fs::path page = prefix / "share/man/man1/quorvex-batch.1";
    const fs::path completion = prefix / "share/bash-completion/completions/quorvex-batch";
    ASSERT_TRUE(fs::is_regular_file(page));
    ASSERT_TRUE(fs::is_regular_file(completion));
    // In the page's source each hyphen of an option is written as "\-", so the search has to use
    // that form.
    EXPECT_NE(readText(page).find("\\-\\-out\\-dir"), std::string::npos);

    // The completion offers the choices of an option and the options themselves.
    const auto complete = [&](const std::string& words, int current) {
        // Does by hand what bash does on Tab: COMP_WORDS gets the words typed, COMP_CWORD the
        // index of the word to complete, counted from 0 with the program's name, and the function
        // leaves its offers in COMPREPLY. They are printed one a line into a file.
        const std::string script = "source " + quoted(completion.string()) + "; COMP_WORDS=(" + words +
                                   "); COMP_CWORD=" + std::to_string(current) +
                                   "; _quorvex_batch; printf '%s\\n' \"${COMPREPLY[@]}\" > " + quoted((dir_ / "reply").string());
        // The script holds quoted paths already; quoting it again as a whole hands it to bash as
        // one argument.
        EXPECT_EQ(std::system(("bash -c " + quoted(script)).c_str()), 0);
        return readText(dir_ / "reply");
    };
    // The word at index 2 is empty, so nothing narrows the list and all choices of the option come
    // back, in this order.
    EXPECT_EQ(complete("quorvex-batch --format ''", 2), "jpg\npng\nppm\nbmp\nmp4\nmov\nmkv\nwebm\ngif\nwebp\n");
    EXPECT_EQ(complete("quorvex-batch --preset ultra", 2), "ultrafast\n");
    EXPECT_EQ(complete("quorvex-batch --st", 1), "--steady\n");
    EXPECT_EQ(complete("quorvex-batch --final-size ''", 2), "1\n2\n4\n");
    // Two options share this beginning, so both are offered.
    EXPECT_EQ(complete("quorvex-batch --out", 1), "--output\n--out-dir\n");
}

TEST_F(BatchTest, HelpAndVersionExitWithZero) {
    // Runs without sheets or an input, neither of which is needed for the help. The text goes to
    // standard output, while the usage shown for a refused command line goes to the error output.
    const RunResult help = runBatch(dir_.path(), {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("--symbol-size 4|8|16"), std::string::npos);
    const RunResult version = runBatch(dir_.path(), {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_NE(version.out.find("quorvex-batch"), std::string::npos);
}

TEST_F(BatchTest, LargeJpegOutputIsTheBytesOfOneLibjpegPassOverTheMosaic) {
    // A 2400 x 1600 result is encoded in stripes on every core and written as it is made,
    // over an existing file and to standard output; both must be the file a single
    // libjpeg pass makes of the same mosaic, written losslessly as BMP.
    test_support::writeBytes(dir_ / "large.bmp", formats::bmp::encodeBmp24(gradient(600, 400)));
    // Three bytes of old content that the finished JPEG has to replace completely.
    test_support::writeBytes(dir_ / "large.jpg", {'o', 'l', 'd'});
    // The doubled extension keeps the lossless copy apart from the input large.bmp, which an
    // output may not replace.
    for (const char* name : {"large.jpg", "large.bmp.bmp"})
        ASSERT_EQ(run({"--seed", "5", "--final-size", "4", "--quality", "80", "large.bmp", "-o", name}).exitStatus, 0) << name;
    const RunResult piped = run({"--seed", "5", "--final-size", "4", "--quality", "80", "-", "-o", "-"}, dir_ / "large.bmp");
    ASSERT_EQ(piped.exitStatus, 0) << piped.err;
    const platform::Raster mosaic = formats::bmp::readBmpFile((dir_ / "large.bmp.bmp").string());
    ASSERT_EQ(mosaic.width(), 2400);
    ASSERT_EQ(mosaic.height(), 1600);
    // Encodes the mosaic read back from the BMP at the same quality of 80; any other value would
    // give other bytes.
    const std::vector<std::uint8_t> expected = jpeg_reference::encode(mosaic, 80);
    EXPECT_EQ(test_support::readBytes(dir_ / "large.jpg"), expected);
    // The output was collected as text, so it is turned into bytes for the comparison.
    EXPECT_EQ(std::vector<std::uint8_t>(piped.out.begin(), piped.out.end()), expected) << "standard output";
    // rfind() at position 0 looks only at the start of each name, so this finds files whose names
    // begin with ".quorvex-" and no others.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".quorvex-", 0), std::string::npos) << "no file left beside";
}

TEST_F(BatchTest, StandardOutputThatFailsWhileAJpegStreamsEndsWithItsMessage) {
    // A JPEG of about 1.7 MB, far more than a pipe holds, goes out in pieces: a reader
    // that leaves after 100 bytes, and a device that is full, each end the run with the
    // system's text and exit status 1, never a silent success.
    test_support::writeBytes(dir_ / "large.bmp", formats::bmp::encodeBmp24(gradient(600, 400)));
    // --quiet matters here because err.txt is compared as a whole, and anything besides the error
    // message would break the match.
    const std::string program =
        programCommand({"--sheets", sheets_.string(), "--quiet", "--final-size", "4", "large.bmp", "-o", "-"});
    // PIPESTATUS[0] is the status of the program itself. The pipeline alone would report that of
    // head, which succeeds. This array is a bash feature, which is why the line is handed to bash
    // and not left to the plain shell.
    const std::string pipe =
        "cd " + quoted(dir_.path().string()) + " && " + program + " 2>err.txt | head -c 100 >head.out; exit ${PIPESTATUS[0]}";
    const int piped = std::system(("bash -c " + quoted(pipe)).c_str());
    EXPECT_EQ(WIFEXITED(piped) ? WEXITSTATUS(piped) : -1, 1);
    EXPECT_EQ(readText(dir_ / "err.txt"), "large.bmp: Cannot write to standard output. Broken pipe.\n");
    // Shows that data did arrive, so the failure came while the JPEG was being sent and not before
    // its first byte.
    EXPECT_EQ(fs::file_size(dir_ / "head.out"), 100u);

    // /dev/full refuses writes as a full disk would. There is no pipe here, so the shell's status
    // is already that of the program.
    const std::string full = "cd " + quoted(dir_.path().string()) + " && " + program + " 2>err.txt >/dev/full";
    const int status = std::system(full.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_EQ(readText(dir_ / "err.txt"), "large.bmp: Cannot write to standard output. No space left on device.\n");
}

// A file output is made stripe by stripe as its writer asks (a JPEG input decoded while it
// is converted); standard output takes the whole conversion. Both must be the same bytes,
// for every writer and for inputs that stream and that do not.
TEST_F(BatchTest, FileOutputsAreTheBytesOfTheWholeConversion) {
    test_support::writeBytes(dir_ / "colour.jpg", formats::jpeg::encodeJpeg(gradient(600, 400), 90));
    fs::copy_file(test_support::sourceDir() / "tests/data/jpeg/testimggray.jpg", dir_ / "gray.jpg");
    test_support::writeBytes(dir_ / "large.bmp", formats::bmp::encodeBmp24(gradient(300, 200)));
    test_support::writeBytes(dir_ / "rows.png", formats::png::encodePng(gradient(300, 200)));
    // The rows of an interlaced PNG are complete only after its last pass, so it cannot be taken
    // row by row like rows.png.
    fs::copy_file(test_support::sourceDir() / "tests/data/png/rgba8_interlaced.png", dir_ / "interlaced.png");
    const std::vector<std::vector<std::string>> settings = {{"--symbol-size", "8", "--final-size", "4"},
                                                            {"--symbol-size", "16", "--brightness", "2", "--final-size", "2"}};
    for (const char* input : {"colour.jpg", "gray.jpg", "large.bmp", "rows.png", "interlaced.png"})
        for (const char* format : {"jpg", "png", "ppm", "bmp"})
            for (const auto& setting : settings) {
                // Names the combination in a failure: setting[1] is the symbol size and
                // setting.back() the final size.
                SCOPED_TRACE(std::string(input) + " to " + format + " " + setting[1] + " " + setting.back());
                std::vector<std::string> arguments = setting;
                arguments.insert(arguments.end(), {"--seed", "9", "--quality", "80", input, "-o"});
                auto toFile = arguments;
                toFile.push_back(std::string("out.") + format);
                auto toPipe = arguments;
                // Standard output has no extension to tell the format, so it is named; the file
                // run gets it from its name.
                toPipe.insert(toPipe.end(), {"-", "--format", format});
                const RunResult file = run(toFile);
                ASSERT_EQ(file.exitStatus, 0) << file.err;
                const RunResult piped = run(toPipe);
                ASSERT_EQ(piped.exitStatus, 0) << piped.err;
                // Keeps two empty or cut-off results from passing as equal.
                EXPECT_GT(piped.out.size(), 1000u);
                EXPECT_TRUE(test_support::readBytes(dir_ / (std::string("out.") + format)) ==
                            std::vector<std::uint8_t>(piped.out.begin(), piped.out.end()));
            }
}

TEST_F(BatchTest, AJpegThatFailsAfterItsLastRowLeavesTheOldFileWhole) {
    // A second frame header behind the scan: every row decodes (and is converted and
    // encoded), and libjpeg fails at the end of the file, as the window reports it.
    std::vector<std::uint8_t> bytes = formats::jpeg::encodeJpeg(gradient(600, 400), 90);
    // Looks for FF C0, the marker of a baseline frame header. The loop has no end check and counts
    // on the marker being in the bytes that the encoder has just made.
    std::size_t sof = 0;
    while (!(bytes[sof] == 0xFF && bytes[sof + 1] == 0xC0)) ++sof;
    // The two bytes behind the marker hold the segment's length, high byte first, without the
    // marker itself. For three colour components that is 17, so 19 bytes are copied.
    const std::size_t length = (std::size_t{bytes[sof + 2]} << 8 | bytes[sof + 3]) + 2;
    // A separate copy is needed, since inserting a range of a vector into that same vector is not
    // allowed.
    const std::vector<std::uint8_t> frame(bytes.begin() + static_cast<std::ptrdiff_t>(sof),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(sof + length));
    // The last two bytes mark the end of the image, and the second header goes right before them,
    // behind all the picture data.
    bytes.insert(bytes.end() - 2, frame.begin(), frame.end());
    test_support::writeBytes(dir_ / "late.jpg", bytes);
    for (const char* output : {"out.jpg", "out.png", "out.ppm", "out.bmp"}) {
        SCOPED_TRACE(output);
        // Every round starts with a known old file, so the check at its end can tell that the
        // failed run neither changed nor removed it.
        test_support::writeBytes(dir_ / output, {'o', 'l', 'd'});
        const RunResult result = run({"--quiet", "--final-size", "4", "late.jpg", "-o", output});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "late.jpg: JPEG error #58.\n");
        EXPECT_EQ(readText(dir_ / output), "old");
    }
    // A PNG decoded as it is converted whose rows run out: its reader's message.
    std::vector<std::uint8_t> png = formats::png::encodePng(gradient(600, 400));
    // Half of the file keeps the header and the first rows readable, so the failure comes in the
    // middle of the picture and not on opening it.
    png.resize(png.size() / 2);
    test_support::writeBytes(dir_ / "half.png", png);
    test_support::writeBytes(dir_ / "out.jpg", {'o', 'l', 'd'});
    const RunResult half = run({"--quiet", "--final-size", "4", "half.png", "-o", "out.jpg"});
    EXPECT_EQ(half.exitStatus, 1);
    EXPECT_EQ(half.err, "half.png: PNG image is not valid (the file ends before the picture does)\n");
    EXPECT_EQ(readText(dir_ / "out.jpg"), "old");
    // Compares with the message of the file run above, so both ways of reading must word the
    // failure alike.
    EXPECT_EQ(run({"--quiet", "--final-size", "4", "half.png", "-o", "-"}).err, half.err) << "as the whole decode says it";
    // Standard output, through the whole conversion, fails the same way before writing.
    const RunResult piped = run({"--quiet", "--final-size", "4", "late.jpg", "-o", "-"});
    EXPECT_EQ(piped.exitStatus, 1);
    EXPECT_EQ(piped.err, "late.jpg: JPEG error #58.\n");
    EXPECT_EQ(piped.out, "");
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".quorvex-", 0), std::string::npos) << "no file left beside";
}

}  // namespace
