// The video entries reach FFmpeg only through the loaded module (quorvex-video.so): what they
// read and write is what the code linked here directly reads and writes, the module's failures
// arrive as platform::Error, it stops on the program's flag, and without it the entries say so.

#include "formats/video/video_module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/entry/motion.h"
#include "formats/video/ffmpeg/video_source.h"
#include "formats/video/video_entry.h"
#include "platform/error.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using formats::MotionFrame;

std::string fixture(const std::string& name) { return (test_support::sourceDir() / "tests/data/video" / name).string(); }

// Reads on to the end of the source. The same frame object is refilled by each call to next, so
// the list takes a copy every time.
std::vector<MotionFrame> readAll(formats::FrameSource& source) {
    std::vector<MotionFrame> frames;
    MotionFrame frame;
    while (source.next(frame)) frames.push_back(frame);
    return frames;
}

bool samePixels(const platform::Raster& a, const platform::Raster& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    // Three bytes a pixel: just the visible part of a row is compared, not what may pad it. The
    // sizes were found equal above, so neither row is read past its end.
    const auto rowBytes = static_cast<std::size_t>(a.width()) * 3;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) != 0) return false;
    return true;
}

// The message of the failure, which must be a platform::Error: anything else thrown fails the test.
template <typename Action>
std::string platformErrorOf(Action action) {
    try {
        action();
    } catch (const platform::Error& error) {
        return error.message();
    }
    // Returned rather than thrown, so a comparison with the expected message fails and prints this
    // text.
    return "(no failure)";
}

TEST(VideoModule, EntriesReadAndWriteWhatTheLibrariesDo) {
    const auto viaModule = formats::video::kMp4Entry.motionReader->open(fixture("h264_aac.mp4"));
    const auto direct = formats::video::openVideoSource(fixture("h264_aac.mp4"));
    EXPECT_EQ(viaModule->info().width, direct->info().width);
    EXPECT_EQ(viaModule->info().height, direct->info().height);
    EXPECT_TRUE(viaModule->info().hasAudio);
    const auto frames = readAll(*viaModule);
    const auto expected = readAll(*direct);
    // Both counts must be settled before the loop, which indexes the two lists together; with no
    // frames at all it would compare nothing and pass.
    ASSERT_EQ(frames.size(), expected.size());
    ASSERT_FALSE(frames.empty());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].time, expected[i].time) << i;
        EXPECT_TRUE(samePixels(frames[i].picture, expected[i].picture)) << i;
    }

    test_support::TempDir dir;
    const std::string output = (dir / "copy.mkv").string();
    formats::MotionOptions options;
    // The sink is handed pictures only, so the copy's sound has to come from the file named here.
    options.audioFrom = fixture("h264_aac.mp4");
    {
        // The inner block destroys the sink after finish, before the copy is opened for reading.
        const auto sink = formats::video::kMatroskaEntry.motionWriter->open(output, viaModule->info(), options);
        for (const MotionFrame& frame : frames) sink->write(frame);
        sink->finish();
    }
    const auto copy = formats::video::openVideoSource(output);
    EXPECT_TRUE(copy->info().hasAudio);
    EXPECT_EQ(readAll(*copy).size(), frames.size());
}

TEST(VideoModule, TheModulesFailuresArePlatformErrors) {
    test_support::TempDir dir;
    const std::string notVideo = (dir / "broken.mp4").string();
    // An MP4 file opens with a box size, here 24, and the type ftyp. The file ends after 12 bytes,
    // so it starts like an MP4 but cannot be read as one.
    test_support::writeBytes(notVideo, {0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'});
    formats::MotionInfo info;
    info.width = 16;
    info.height = 16;
    info.frameRate = {25, 1};
    info.timeBase = {1, 25};
    formats::MotionOptions unknownCodec;
    unknownCodec.videoCodec = "no-such-encoder";
    // Without sound, the encoder's name is the one thing wrong in this case.
    unknownCodec.audio = false;
    formats::MotionOptions audioFromNowhere;
    audioFromNowhere.audioFrom = (dir / "missing.mp4").string();
    struct Case {
        const char* what;
        std::function<void()> action;
        const char* messageStart;
    };
    const std::vector<Case> cases{
        {"unreadable file", [&] { formats::video::kMp4Entry.motionReader->open(notVideo); }, "Video file is not valid ("},
        {"unknown encoder", [&] { formats::video::kMp4Entry.motionWriter->open((dir / "a.mp4").string(), info, unknownCodec); },
         "Unknown video encoder no-such-encoder"},
        {"missing sound file",
         [&] { formats::video::kMatroskaEntry.motionWriter->open((dir / "b.mkv").string(), info, audioFromNowhere); },
         "Video file is not valid ("},
    };
    // rfind from position 0 can match at the very start only, so 0 means the message begins with
    // the text, whatever details follow it.
    for (const Case& c : cases) EXPECT_EQ(platformErrorOf(c.action).rfind(c.messageStart, 0), 0u) << c.what;
}

TEST(VideoModule, StopsOnTheProgramsFlag) {
    const auto source = formats::video::kMp4Entry.motionReader->open(fixture("h264_aac.mp4"));
    MotionFrame frame;
    // One frame is read before the flag is set, so the later failure cannot come from a source
    // that never worked.
    ASSERT_TRUE(source->next(frame));
    formats::requestMotionStop();
    // Were the flag ignored, the loop would run to the end of the video and the message would be
    // "(no failure)".
    const std::string message = platformErrorOf([&] {
        while (source->next(frame)) {}
    });
    // The flag holds for the whole program, so it is cleared before the check and later reads are
    // not stopped.
    formats::clearMotionStop();
    EXPECT_EQ(message, "Interrupted");
    // Cleared, the module reads again.
    const auto again = formats::video::kMp4Entry.motionReader->open(fixture("h264_aac.mp4"));
    EXPECT_TRUE(again->next(frame));
}

TEST(VideoModule, TheGenericProbeAsksTheModule) {
    const formats::MotionReader& other = *formats::video::kOtherVideoEntry.motionReader;
    EXPECT_TRUE(other.looksLike(test_support::readBytes(fixture("mpeg2.ts"))));
    for (const char* notOther : {"still.png", "h264_aac.mp4", "ffv1_rgb.mkv", "mpeg4.avi"})
        EXPECT_FALSE(other.looksLike(test_support::readBytes(fixture(notOther)))) << notOther;
}

// Run by the next test in a copy of this program placed elsewhere: the module is looked for
// beside that copy only, and what is there (nothing, a wrong file, the module) decides.
constexpr const char* kChildExpects = "VIDEO_MODULE_TEST_EXPECTS";

// The variable holds either "works" or a piece of the failure message to look for. Without it the
// test is skipped, as in an ordinary run.
TEST(VideoModule, ChildFindsTheModuleBesideItsOwnFile) {
    const char* expects = std::getenv(kChildExpects);
    if (expects == nullptr) GTEST_SKIP() << "run by VideoModule.OnlyTheFolderBesideTheProgramIsLooked";
    const fs::path program = fs::read_symlink("/proc/self/exe");
    // The module's path must begin by going up from the program's folder, which is why the parent
    // test puts its copy in a bin folder inside the temporary directory.
    EXPECT_EQ(fs::path(formats::video::videoModulePath()).lexically_relative(program.parent_path()).begin()->string(), "..");
    const std::string message = platformErrorOf([] {
        const auto source = formats::video::kMp4Entry.motionReader->open(fixture("h264_aac.mp4"));
        MotionFrame frame;
        if (!source->next(frame)) throw platform::Error("no frame");
    });
    // Called outside platformErrorOf: a probe that throws for want of the module fails the test.
    const bool probed = formats::video::kOtherVideoEntry.motionReader->looksLike(test_support::readBytes(fixture("mpeg2.ts")));
    if (std::string(expects) == "works") {
        EXPECT_EQ(message, "(no failure)");
        EXPECT_TRUE(probed);
    } else {
        // The message must name the path that was tried, and further on hold the reason this case
        // expects.
        EXPECT_EQ(message.rfind("Video support is not installed (" + formats::video::videoModulePath(), 0), 0u) << message;
        EXPECT_NE(message.find(expects), std::string::npos) << message;
        // Without the module a file is not taken for a video; the caller's own message stands.
        EXPECT_FALSE(probed);
    }
}

// For each case the running program is copied to a fresh folder, the case's file is put where that
// copy will look, and the copy runs the test above as a child process.
TEST(VideoModule, OnlyTheFolderBesideTheProgramIsLooked) {
    if (std::getenv(kChildExpects) != nullptr) GTEST_SKIP() << "in the child";
    const fs::path program = fs::read_symlink("/proc/self/exe");
    const fs::path builtModule = formats::video::videoModulePath();
    ASSERT_TRUE(fs::exists(builtModule)) << builtModule;
    // A program /b/bin/t with its module at /b/lib/m.so gives ../lib/m.so; joined to the folder of
    // a copy /tmp/x/bin/t, that becomes /tmp/x/lib/m.so.
    const fs::path moduleFromProgram = builtModule.lexically_relative(program.parent_path());
    // A genuine shared library, so it gets past the ELF check and fails on the missing table
    // instead.
    const fs::path someLibrary = "/lib/x86_64-linux-gnu/libz.so.1";
    struct Case {
        const char* what;
        fs::path placed;  // copied to the module's place; empty: nothing there
        const char* expects;
    };
    const std::vector<Case> cases{
        {"no module", {}, "No such file"},
        {"not a library", fixture("still.png"), "invalid ELF header"},
        {"another library", someLibrary, "no quorvex_video_module_table"},
        {"the module, its tree moved", builtModule, "works"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A missing file fails its own case and lets the others run.
        if (!c.placed.empty() && !fs::exists(c.placed)) {
            ADD_FAILURE() << "missing " << c.placed;
            continue;
        }
        test_support::TempDir dir;
        const fs::path copy = dir / "bin" / program.filename();
        fs::create_directories(copy.parent_path());
        // A real copy, since /proc/self/exe resolves a symbolic link and would lead back to the
        // built program and its module.
        fs::copy_file(program, copy);
        if (!c.placed.empty()) {
            const fs::path place = (copy.parent_path() / moduleFromProgram).lexically_normal();
            fs::create_directories(place.parent_path());
            fs::copy_file(c.placed, place);
        }
        // Neither the working directory nor the build tree's module is looked at.
        test_support::ScopedWorkingDirectory inBuildTree(builtModule.parent_path());
        // The quotes keep an expected text with spaces, such as "No such file", one value. Errors
        // join the normal output, as popen reads that alone.
        const std::string command = std::string(kChildExpects) + "='" + c.expects + "' '" + copy.string() +
                                    "' --gtest_filter=VideoModule.ChildFindsTheModuleBesideItsOwnFile 2>&1";
        FILE* child = ::popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::string output;
        char buffer[4096];
        // Reads until the child closes its output; waiting in pclose first could block a child
        // whose pipe is full.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
        const int status = ::pclose(child);
        EXPECT_EQ(status, 0) << output;
        // A skipped test, or a filter that matches none, also exits with 0, so the count of passed
        // tests proves that the child's checks ran.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
}

}  // namespace
