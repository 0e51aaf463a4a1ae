// Moving pictures through the built quorvex-batch.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "formats/bmp/bmp_writer.h"
#include "formats/entry/motion.h"
#include "formats/png/png_reader.h"
#include "formats/table/format_table.h"
#include "mosaic/conversion.h"
#include "platform/graphic.h"
#include "tests/support/test_support.h"
#include "tiles/tile_table_builder.h"

namespace {

namespace fs = std::filesystem;

// What run() brings back: the exit code, or -1 when the command did not end by exiting, and the
// text the program wrote to standard error.
struct RunResult {
    int exitStatus = -1;
    std::string err;
};

// Wraps a word in single quotes for the shell that std::system starts, so that spaces, percent
// signs and the like reach the program unchanged. A quote inside closes the word, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

fs::path clipsDir() { return test_support::sourceDir() / "tests/data/motion"; }
fs::path sheetsDir() { return test_support::sourceDir() / "assets"; }

// A moving file read whole through the format table, as the tool reads it.
struct Clip {
    formats::MotionInfo info;
    // In the order the source gave them. Their times and durations count in info.timeBase, so a
    // number taken from here means nothing without it.
    std::vector<formats::MotionFrame> frames;
};

// Returns a source from the first table entry whose motion reader knows the file's first bytes, or
// null when none does. The extension plays no part here, and entries without a motion reader are
// passed over.
std::unique_ptr<formats::FrameSource> openMoving(const fs::path& path) {
    std::vector<std::uint8_t> bytes = test_support::readBytes(path);
    // The min matters for short files: a plain resize to 4096 would pad them with zero bytes that
    // are not in the file.
    bytes.resize(std::min<std::size_t>(bytes.size(), 4096));
    for (const formats::FormatEntry* entry : formats::formatTable())
        if (entry->motionReader != nullptr && entry->motionReader->looksLike(bytes)) return entry->motionReader->open(path);
    return nullptr;
}

// Gives nullopt when no reader knows the file. A clip without frames still comes back as a value,
// so callers that need frames check for them separately.
std::optional<Clip> readClip(const fs::path& path) {
    const std::unique_ptr<formats::FrameSource> source = openMoving(path);
    if (!source) return std::nullopt;
    Clip clip;
    clip.info = source->info();
    formats::MotionFrame frame;
    while (source->next(frame)) clip.frames.push_back(std::move(frame));
    return clip;
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper function it
// would leave the helper and the test would run on. Use it directly in a test body. The do-while
// makes it one statement that takes its semicolon.
#define REQUIRE_MOVING(path)                                                           \
    do {                                                                               \
        if (!openMoving(path)) {                                                       \
            GTEST_SKIP() << "no format of the table reads " << (path) << " as moving"; \
        }                                                                              \
    } while (0)

// The still conversion of every frame, the draws going on from frame to frame from one seed.
std::vector<platform::Raster> mosaicsOf(const Clip& clip, const mosaic::MosaicSettings& settings, std::uint32_t seed) {
    tiles::TileTable table;
    tiles::buildTileTable(table, sheetsDir().string());
    // Made and seeded outside the loop on purpose. The draws spent on one frame decide where the
    // next frame's begin, so the frames must be converted in clip order and none may be left out,
    // even to check a later one.
    platform::Random random;
    random.setSeed(seed);
    std::vector<platform::Raster> mosaics;
    for (const auto& frame : clip.frames) {
        platform::RasterGraphic graphic(frame.picture);
        platform::Raster work;
        // The work and result rasters are new for every frame; the settings, the tile table and
        // the random state are what the conversions share.
        platform::Raster result(platform::PixelLayout::rgb24());
        class Silent : public mosaic::ProgressSink {
            void setPosition(int) noexcept override {}
        } silent;
        mosaics.push_back(mosaic::convertToMosaic(settings, &graphic, work, result, table, random, silent));
    }
    return mosaics;
}

platform::Raster pngAt(const fs::path& path) { return formats::png::decodePng(test_support::readBytes(path)); }

// The sizes are compared first, so that pixel() is asked for places both pictures have. Two empty
// pictures count as different, so a picture that came out empty cannot pass as a match.
bool samePixels(const platform::Raster& a, const platform::Raster& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.empty()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

// The same instant in two time bases (the short clips' times cannot overflow the products).
bool sameTime(std::int64_t a, formats::Rational aBase, std::int64_t b, formats::Rational bBase) {
    // Cross-multiplied, so no division rounds: 3 ticks of 1/25 s against 120 ticks of 1/1000 s
    // gives 3 * 1 * 1000 == 120 * 1 * 25, both 3000, the same instant.
    return a * aBase.num * bBase.den == b * bBase.num * aBase.den;
}

// The audio packets of a file, read by FFmpeg's demuxer: each packet's bytes, and the
// codec of every audio stream.
struct Sound {
    std::vector<std::string> codecs;
    // The packets of all audio streams in one list, in the order the demuxer returns them.
    std::vector<std::vector<std::uint8_t>> packets;
};

// A file that cannot be opened gives the same empty Sound as a file without audio, so a test that
// expects silence must first make sure the run succeeded. When the open fails FFmpeg frees the
// context itself, hence the plain return.
Sound soundOf(const fs::path& path) {
    Sound sound;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return sound;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        for (unsigned i = 0; i < context->nb_streams; ++i)
            if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                sound.codecs.push_back(avcodec_get_name(context->streams[i]->codecpar->codec_id));
        AVPacket* packet = av_packet_alloc();
        while (packet != nullptr && av_read_frame(context, packet) >= 0) {
            // The demuxer returns the packets of all streams interleaved; video packets are
            // dropped here. The bytes are copied into the vector, because the packet's buffer is
            // released just below.
            if (context->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                sound.packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&context);
    return sound;
}

// Sorted, since a directory is listed in no particular order. Hidden files and folders are listed
// too, so a temporary file left behind makes a comparison with the expected names fail.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test a temporary folder of its own that already holds still.bmp, and runs the program
// inside it. Tests that list the folder therefore have to expect still.bmp among the names.
class MotionBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Raster picture = test_support::solidRaster(48, 32, platform::kBlack);
        // The colours stay within a byte (47 * 5 = 235, 31 * 8 = 248) and no two pixels are alike,
        // so the picture has detail in both directions.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) picture.setPixel(x, y, platform::rgb(x * 5, y * 8, 90));
        test_support::writeBytes(dir_ / "still.bmp", formats::bmp::encodeBmp24(picture));
    }

    // Runs the program through the shell with the test's folder as its working directory, so
    // relative names in the arguments are found and created there. The sheets option goes in front
    // of the test's own arguments.
    RunResult run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--sheets", (test_support::sourceDir() / "assets").string()});
        std::string command = "cd " + quoted(dir_.path().string()) + " && " +
                              quoted((fs::path(QUORVEX_BINARY_DIR) / "cli" / "quorvex-batch").string());
        for (const auto& argument : arguments) command += " " + quoted(argument);
        command += " >/dev/null 2>" + quoted((dir_ / ".stderr").string()) + " </dev/null";
        const int status = std::system(command.c_str());
        RunResult result;
        // std::system returns a wait status, not an exit code, and WEXITSTATUS has a meaning only
        // after a normal exit.
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const auto err = test_support::readBytes(dir_ / ".stderr");
        result.err.assign(err.begin(), err.end());
        // Removed before the test goes on, or the capture file would appear in the folder listings
        // that check for leftovers.
        fs::remove(dir_ / ".stderr");
        return result;
    }

    test_support::TempDir dir_;
};

// A still counts as a clip of one frame, numbered 1, so %04d gives 0001.ppm. Both runs use the
// same seed; without it the draws could differ and the bytes could not be compared.
TEST_F(MotionBatchTest, AStillWrittenToNumberedStillsIsOneFrameTheStillsMosaic) {
    fs::create_directory(dir_ / "frames");
    const RunResult pattern = run({"--seed", "3", "still.bmp", "-o", "frames/%04d.ppm"});
    ASSERT_EQ(pattern.exitStatus, 0) << pattern.err;
    ASSERT_EQ(run({"--seed", "3", "still.bmp", "-o", "single.ppm"}).exitStatus, 0);
    EXPECT_EQ(namesIn(dir_ / "frames"), std::vector<std::string>{"0001.ppm"});
    EXPECT_EQ(test_support::readBytes(dir_ / "frames/0001.ppm"), test_support::readBytes(dir_ / "single.ppm"));
}

TEST_F(MotionBatchTest, CommandLinesThatCannotBeFollowedAreRefusedBeforeAnyWork) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"still.bmp", "-o", "f%s%d.png"}, "invalid frame pattern 'f%s%d.png'"},
        {{"still.bmp", "-o", "f%d%d.png"}, "invalid frame pattern 'f%d%d.png': it holds more than one frame number"},
        {{"still.bmp", "-o", "f%5d.png"}, "invalid frame pattern 'f%5d.png'"},
        {{"still.bmp", "--crf", "99", "-o", "x.png"}, "invalid value '99' for --crf (expected 0..63)"},
    };
    for (const auto& c : cases) {
        const RunResult refused = run(c.arguments);
        // Status 2 stands for a command line that is refused; a run that starts and then fails
        // ends with 1, as the tests below expect.
        EXPECT_EQ(refused.exitStatus, 2) << c.message;
        // rfind with position 0 can match only at the very start, so this asks whether the text
        // begins with the message, and what follows it is left open.
        EXPECT_EQ(refused.err.rfind(std::string("quorvex-batch: ") + c.message, 0), 0u) << refused.err;
    }
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"still.bmp"});
}

TEST_F(MotionBatchTest, AFramePatternIntoAMissingFolderFailsAndLeavesNothing) {
    const RunResult failed = run({"still.bmp", "-o", "nowhere/%d.png"});
    EXPECT_EQ(failed.exitStatus, 1);
    // The output was given as a relative name, but the message is expected to hold the full path,
    // with the pattern already filled in for frame 1.
    EXPECT_EQ(failed.err.rfind("still.bmp: Cannot create file \"" + (dir_ / "nowhere/1.png").string() + "\".", 0), 0u)
        << failed.err;
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"still.bmp"});
}

// Works because ffv1 is lossless: the decoded frames can be compared pixel for pixel with
// conversions made in this process. A lossy codec would need a tolerance.
TEST_F(MotionBatchTest, AClipToLosslessVideoIsFrameForFrameTheStillConversionWithItsTimes) {
    REQUIRE_MOVING(clipsDir() / "clip.mp4");
    for (const char* clipName : {"clip.mp4", "vfr.mkv"}) {
        const RunResult converted = run({"--seed", "9", "--symbol-size", "4", "--final-size", "2", "--video-codec", "ffv1",
                                         "--no-audio", (clipsDir() / clipName).string(), "-o", "out.mkv"});
        ASSERT_EQ(converted.exitStatus, 0) << clipName << ": " << converted.err;
        const auto input = readClip(clipsDir() / clipName);
        const auto output = readClip(dir_ / "out.mkv");
        ASSERT_TRUE(input && output);
        ASSERT_FALSE(input->frames.empty());
        ASSERT_EQ(output->frames.size(), input->frames.size()) << clipName;
        EXPECT_EQ(output->info.width, 2 * input->info.width);
        EXPECT_EQ(output->info.height, 2 * input->info.height);
        // These settings and the seed repeat the options given to the run above (symbol size 4,
        // final size 2, seed 9); change one and the other must follow.
        const auto expected = mosaicsOf(*input, mosaic::MosaicSettings{4, 1, 2}, 9);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(samePixels(output->frames[i].picture, expected[i])) << clipName << " frame " << i;
            // The output container may count time in another base than the input, so instants are
            // compared rather than raw tick numbers.
            EXPECT_TRUE(sameTime(output->frames[i].time, output->info.timeBase, input->frames[i].time, input->info.timeBase))
                << clipName << " frame " << i << ": " << output->frames[i].time << " against " << input->frames[i].time;
            EXPECT_TRUE(
                sameTime(output->frames[i].duration, output->info.timeBase, input->frames[i].duration, input->info.timeBase))
                << clipName << " frame " << i << " duration";
        }
        // An input that states no positive duration gives nothing to compare with.
        if (input->info.duration > 0) {
            EXPECT_TRUE(sameTime(output->info.duration, output->info.timeBase, input->info.duration, input->info.timeBase))
                << clipName << ": " << output->info.duration << " against " << input->info.duration;
        }
        fs::remove(dir_ / "out.mkv");
    }
}

TEST_F(MotionBatchTest, AMovingInputToAStillOrNumberedStillsGivesItsFrames) {
    REQUIRE_MOVING(clipsDir() / "clip.mp4");
    const fs::path clip = clipsDir() / "clip.mp4";
    fs::create_directory(dir_ / "frames");
    ASSERT_EQ(run({"--seed", "4", clip.string(), "-o", "first.png"}).exitStatus, 0);
    const RunResult numbered = run({"--seed", "4", clip.string(), "-o", "frames/%03d.png"});
    ASSERT_EQ(numbered.exitStatus, 0) << numbered.err;
    const auto input = readClip(clip);
    ASSERT_TRUE(input);
    // Default settings, because the runs above pass no size options; the seed is the same 4.
    const auto expected = mosaicsOf(*input, mosaic::MosaicSettings{}, 4);
    EXPECT_TRUE(samePixels(pngAt(dir_ / "first.png"), expected[0])) << "the first frame";
    ASSERT_EQ(namesIn(dir_ / "frames").size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        char name[32];
        // Files are numbered from 1 and the vector from 0, so expected[0] belongs to 001.png.
        std::snprintf(name, sizeof name, "%03zu.png", i + 1);
        EXPECT_TRUE(samePixels(pngAt(dir_ / "frames" / name), expected[i])) << name;
    }
}

TEST_F(MotionBatchTest, APhoneClipComesOutUpright) {
    REQUIRE_MOVING(clipsDir() / "rotated.mp4");
    ASSERT_EQ(run({"--video-codec", "ffv1", (clipsDir() / "rotated.mp4").string(), "-o", "upright.mkv"}).exitStatus, 0);
    const auto output = readClip(dir_ / "upright.mkv");
    ASSERT_TRUE(output);
    ASSERT_FALSE(output->frames.empty());
    const platform::Raster& frame = output->frames.front().picture;
    ASSERT_EQ(frame.width(), 32);
    ASSERT_EQ(frame.height(), 64);
    // Stored with its top half white, the clip is shown with that half on the left.
    const auto green = [&](int x0, int x1) {
        long sum = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = x0; x < x1; ++x) sum += static_cast<long>((frame.pixel(x, y) >> 8) & 0xFF);
        return sum;
    };
    // White on the left must outweigh the right half more than four times. A frame left unturned,
    // with its white half on top, would give both sides about the same sum and fail.
    EXPECT_GT(green(0, 16), 4 * green(16, 32) + 1);
}

TEST_F(MotionBatchTest, AnAnimatedGifKeepsItsFramesDelaysLoopsAndTheMosaicsColours) {
    REQUIRE_MOVING(clipsDir() / "anim.gif");
    const RunResult converted =
        run({"--seed", "2", "--symbol-size", "4", "--final-size", "2", (clipsDir() / "anim.gif").string(), "-o", "out.gif"});
    ASSERT_EQ(converted.exitStatus, 0) << converted.err;
    const auto input = readClip(clipsDir() / "anim.gif");
    const auto output = readClip(dir_ / "out.gif");
    ASSERT_TRUE(input && output);
    ASSERT_EQ(input->frames.size(), 3u);
    ASSERT_EQ(output->frames.size(), 3u);
    EXPECT_EQ(output->info.loopCount, input->info.loopCount);
    const auto expected = mosaicsOf(*input, mosaic::MosaicSettings{4, 1, 2}, 2);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(sameTime(output->frames[i].duration, output->info.timeBase, input->frames[i].duration, input->info.timeBase))
            << "delay of frame " << i;
        // A GIF palette holds at most 256 colours, so exact equality rests on these mosaics
        // needing no more than that.
        EXPECT_TRUE(samePixels(output->frames[i].picture, expected[i])) << "frame " << i << ": the standard sheets' colours";
    }
}

TEST_F(MotionBatchTest, AClipCutShortFailsAndLeavesTheOldOutputAndNothingBeside) {
    REQUIRE_MOVING(clipsDir() / "clip.mp4");
    std::vector<std::uint8_t> bytes = test_support::readBytes(clipsDir() / "clip.mp4");
    for (const double kept : {0.5, 0.02}) {
        test_support::writeBytes(
            dir_ / "cut.mp4", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * kept)));
        for (const char* output : {"out.mp4", "out.gif", "frames/%02d.png"}) {
            fs::create_directories(dir_ / "frames");
            // Written afresh before each run. For out.mp4 it is the target that must survive the
            // failure; for the other outputs it is a bystander that must stay untouched.
            test_support::writeBytes(dir_ / "out.mp4", {'o', 'l', 'd'});
            const RunResult failed = run({"cut.mp4", "-o", output});
            EXPECT_EQ(failed.exitStatus, 1) << output << " from " << kept;
            EXPECT_EQ(failed.err.rfind("cut.mp4: ", 0), 0u) << failed.err;
            EXPECT_EQ(test_support::readBytes(dir_ / "out.mp4"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
            EXPECT_EQ(namesIn(dir_.path()), (std::vector<std::string>{"cut.mp4", "frames", "out.mp4", "still.bmp"}))
                << output << " from " << kept;
            EXPECT_TRUE(namesIn(dir_ / "frames").empty()) << output;
        }
    }
}

// With a seed, the same run twice writes the same bytes in every moving format (the
// containers' track identifiers included), on one machine.
TEST_F(MotionBatchTest, TheSameSeedWritesTheSameBytes) {
    REQUIRE_MOVING(clipsDir() / "clip.mp4");
    for (const char* output : {"again.mkv", "again.webm", "again.mp4", "again.gif"}) {
        std::vector<std::uint8_t> first;
        // The trailing underscore keeps the counter from hiding the fixture's run(), which is
        // called inside the loop.
        for (int run_ = 0; run_ < 2; ++run_) {
            ASSERT_EQ(run({"--seed", "5", (clipsDir() / "clip.mp4").string(), "-o", output}).exitStatus, 0) << output;
            const std::vector<std::uint8_t> bytes = test_support::readBytes(dir_ / output);
            if (run_ == 0)
                first = bytes;
            else
                EXPECT_EQ(bytes, first) << output;
        }
    }
}

// A file named as a video whose first bytes no reader knows (its head overwritten, or not a
// video at all) gets the video reader's message, not an unknown extension's.
TEST_F(MotionBatchTest, AVideoWhoseHeadIsDamagedGetsTheVideoReadersMessage) {
    REQUIRE_MOVING(clipsDir() / "clip.mp4");
    std::vector<std::uint8_t> damaged = test_support::readBytes(clipsDir() / "clip.mp4");
    // With the first 64 bytes zeroed the content no longer identifies the file, which leaves its
    // name as the hint that it is a video.
    std::fill(damaged.begin(), damaged.begin() + 64, std::uint8_t{0});
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"head.mp4", damaged},
        {"text.mkv", {'n', 'o', 't', ' ', 'a', ' ', 'v', 'i', 'd', 'e', 'o'}},
    };
    for (const auto& c : cases) {
        test_support::writeBytes(dir_ / c.name, c.bytes);
        const RunResult failed = run({c.name, "-o", "out.mp4"});
        EXPECT_EQ(failed.exitStatus, 1) << c.name;
        EXPECT_EQ(failed.err.rfind(std::string(c.name) + ": Video file is not valid (", 0), 0u) << failed.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.mp4")) << c.name;
    }
}

TEST_F(MotionBatchTest, CtrlCRemovesTheNumberedStillsAndEndsTheRunByTheSignal) {
    REQUIRE_MOVING(clipsDir() / "anim.gif");
    // A long animation: 3000 frames, long enough that the run is still going when it is interrupted.
    const formats::FormatEntry* gif = nullptr;
    for (const formats::FormatEntry* entry : formats::formatTable())
        for (const auto& extension : entry->extensions)
            if (extension.name == "gif" && entry->motionWriter != nullptr) gif = entry;
    ASSERT_NE(gif, nullptr);
    {
        // The inner block ends the sink's life before the program opens the file. In hundredths of
        // a second, 4 ticks a frame make 40 ms, so the 3000 frames last two minutes.
        formats::MotionInfo info;
        info.width = 64;
        info.height = 64;
        info.timeBase = {1, 100};
        const auto sink = gif->motionWriter->open((dir_ / "long.gif").string(), info, formats::MotionOptions{});
        for (int i = 0; i < 3000; ++i) {
            formats::MotionFrame frame;
            // Red and green together count the frames, so no two are alike; the last one, 2999,
            // gives 183 and 220, still within a byte.
            frame.picture = test_support::solidRaster(64, 64, platform::rgb(i % 256, (i / 256) * 20, 100));
            frame.time = i * 4;
            frame.duration = 4;
            sink->write(frame);
        }
        sink->finish();
    }
    fs::create_directory(dir_ / "frames");
    const std::string program = (fs::path(QUORVEX_BINARY_DIR) / "cli" / "quorvex-batch").string();
    const std::string sheets = sheetsDir().string();
    const std::string input = (dir_ / "long.gif").string();
    const std::string output = (dir_ / "frames/%05d.png").string();
    const char* argv[] = {program.c_str(), "--sheets", sheets.c_str(), "--final-size", "4", "-q",
                          input.c_str(),   "-o",       output.c_str(), nullptr};
    pid_t child = 0;
    // Spawned directly rather than through run(), because the test needs the program's own process
    // id to signal it and must not wait for its end.
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    // Interrupted once a few stills are there.
    while (!fs::exists(dir_ / "frames/00005.png")) {
        int status = 0;
        // With WNOHANG the call returns 0 while the child still runs. Without this check a run
        // that ended early would leave the loop waiting forever for the fifth still.
        if (::waitpid(child, &status, WNOHANG) == child) FAIL() << "the run ended before it was interrupted";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The program must die by SIGINT itself, not exit with some code of its own, so that whoever
    // started it can tell that it was interrupted.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(namesIn(dir_ / "frames"), std::vector<std::string>{}) << "stills or temporary files left";
}

TEST_F(MotionBatchTest, TheSoundIsCopiedPacketForPacketOrReencodedOrLeftOut) {
    REQUIRE_MOVING(clipsDir() / "clip.mp4");
    const fs::path clip = clipsDir() / "clip.mp4";
    const Sound input = soundOf(clip);
    ASSERT_EQ(input.codecs, std::vector<std::string>{"aac"});
    // Makes sure there is sound to compare; two empty packet lists would be equal as well.
    ASSERT_GT(input.packets.size(), 10u);
    for (const char* output : {"copied.mkv", "copied.mp4"}) {
        const RunResult converted = run({"--preset", "ultrafast", clip.string(), "-o", output});
        ASSERT_EQ(converted.exitStatus, 0) << output << ": " << converted.err;
        const Sound kept = soundOf(dir_ / output);
        EXPECT_EQ(kept.codecs, input.codecs) << output;
        // Compared inside EXPECT_TRUE so that a failure reports the packet counts instead of
        // printing the packets' bytes.
        EXPECT_TRUE(kept.packets == input.packets)
            << output << ": " << kept.packets.size() << " packets against " << input.packets.size();
    }
    ASSERT_EQ(run({clip.string(), "-o", "reencoded.webm"}).exitStatus, 0);
    // WebM does not take AAC, so the sound cannot be copied here and has to be encoded anew.
    EXPECT_EQ(soundOf(dir_ / "reencoded.webm").codecs, std::vector<std::string>{"opus"});
    ASSERT_EQ(run({"--no-audio", clip.string(), "-o", "silent.mp4"}).exitStatus, 0);
    EXPECT_TRUE(soundOf(dir_ / "silent.mp4").codecs.empty());
}

}  // namespace
