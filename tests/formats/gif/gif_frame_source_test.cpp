/*
 * Checks how an animated GIF is opened, composed frame by frame and timed, and which damaged files
 * are refused. Most tests open a source from bytes or a path, then call next until it returns
 * false; each picture is the full canvas after its frame is drawn. Expected results come from
 * fixture files, or from tiny built GIFs whose pixels are spelled as letters. Refusals and memory
 * use go through a child run that reports a message and the growth in memory. The last test covers
 * the separate question of whether a file moves at all, which is answered without an exception
 * even for broken input.
 */
#include <gtest/gtest.h>

#include "formats/gif/gif_frame_source.h"
#include "platform/error.h"
#include "tests/formats/gif/gif_builder.h"
#include "tests/formats/rgba/frame_fixtures.h"
#include "tests/support/sanitizers.h"

namespace {

using gif_test::B;
using gif_test::Bytes;
using gif_test::Frame;
using gif_test::G;
using gif_test::gifOf;
using gif_test::K;
using gif_test::R;

Bytes fixture(const std::string& name) { return test_support::readBytes(reader_test::fixture("gif", name)); }

// Opens with the default pixel limit and drains the source, so a refusal at opening or during
// decoding leaves here as an exception.
frame_test::Read readBytes(const Bytes& bytes) {
    const auto source = formats::gif::openGifFrames(bytes);
    return frame_test::readAll(*source);
}

// Every frame as ImageMagick's -coalesce composes it, over white, with the delays (0 and
// 1 shown as 10) and the plays (a NETSCAPE2.0 extension's repetitions and the first).
TEST(GifFrameSource, FixturesReadAsTheirCoalescedFrames) {
    struct Case {
        const char* name;
        int width, height;
        std::vector<std::int64_t> delays;
        int loopCount;
    };
    const std::vector<Case> cases = {
        {"disposal", 12, 10, {5, 10, 10, 7}, 3},     // kept, background with transparency, previous
        {"interlaced_local", 9, 7, {3, 4, 250}, 1},  // no looping extension: played once
    };
    for (const Case& c : cases) {
        // This test opens by path, while the composition cases below open from bytes, so both
        // overloads are exercised.
        const auto source = formats::gif::openGifFrames(reader_test::fixture("gif", std::string(c.name) + ".gif").string());
        const frame_test::Read read = frame_test::readAll(*source);
        EXPECT_EQ(read.info.width, c.width) << c.name;
        EXPECT_EQ(read.info.height, c.height) << c.name;
        EXPECT_EQ(read.info.loopCount, c.loopCount) << c.name;
        EXPECT_EQ(read.info.frameCount, static_cast<std::int64_t>(c.delays.size())) << c.name;
        EXPECT_EQ(frame_test::durations(read), c.delays) << c.name;
        // Running sum of the delays: a frame starts where the one before it ends. For disposal.gif
        // the start times are 0, 5, 15 and 25, and the duration is 32.
        std::int64_t length = 0;
        for (std::size_t i = 0; i < read.frames.size(); ++i) {
            EXPECT_EQ(read.frames[i].time, length) << c.name << " frame " << i;
            length += c.delays[i];
        }
        EXPECT_EQ(read.info.duration, length) << c.name;
        // The rate is compared by cross-multiplying, which keeps it exact in integers. With a time
        // base of 1/100, 4 frames over 32 ticks make 25/2 frames a second: 1 * 32 * 25 and 100 * 4
        // * 2 are both 800.
        EXPECT_EQ(read.info.timeBase.num * length * read.info.frameRate.num,
                  read.info.timeBase.den * read.info.frameCount * read.info.frameRate.den)
            << c.name << ": the average rate is the frames over the length";
        frame_test::expectFramesOfStack(read, reader_test::fixture("gif", std::string(c.name) + ".bmp"), c.name);
    }
}

// A frame's pixels as letters: K black, R red, G green, B blue, W white (transparent).
std::string lettersOf(const platform::Raster& picture) {
    std::string out;
    for (int y = 0; y < picture.height(); ++y) {
        // Rows are separated, not ended, by a slash, so a 3 x 2 picture reads like WWW/WWR. A
        // colour outside the five becomes a question mark, which matches no expected string.
        if (y > 0) out += '/';
        for (int x = 0; x < picture.width(); ++x) {
            const platform::Color colour = picture.pixel(x, y);
            out += colour == platform::rgb(0, 0, 0)         ? 'K'
                   : colour == platform::rgb(255, 0, 0)     ? 'R'
                   : colour == platform::rgb(0, 255, 0)     ? 'G'
                   : colour == platform::rgb(0, 0, 255)     ? 'B'
                   : colour == platform::rgb(255, 255, 255) ? 'W'
                                                            : '?';
        }
    }
    return out;
}

// Composition cases no tool writes, on canvases small enough to spell out.
TEST(GifFrameSource, FramesComposeAsShown) {
    struct Case {
        const char* what;
        int width, height;
        std::vector<Frame> frames;
        // One string for each frame, as seen before that frame's disposal is applied; the effect
        // of a disposal shows only in the next string.
        std::vector<std::string> shown;
    };
    // Background disposal, traced: the second frame starts at x 1 and is cut to two pixels, giving
    // GRR; clearing those two leaves GWW, and B at x 0 gives BWW. Previous disposal, traced: R
    // over a white canvas shows RW and is undone to WW, G then stays as WG, BK is undone back to
    // WG, and the wholly transparent last frame shows WG again.
    const std::vector<Case> cases = {
        {"a frame reaching past the canvas is cut at its edges",
         3,
         2,
         {{.left = 2, .top = 1, .width = 2, .height = 2, .indices = {R, G, B, K}}},
         {"WWW/WWR"}},
        {"a canvas of no size takes the first frame's extent",
         0,
         0,
         {{.left = 1, .top = 0, .width = 2, .height = 1, .indices = {R, G}}},
         {"WRG"}},
        {"the transparent colour shows the frame below, and an unset canvas is white",
         3,
         1,
         {{.width = 2, .indices = {R, R}}, {.width = 3, .indices = {B, K, G}, .transparent = B}},
         {"RRW", "RKG"}},
        {"background disposal clears the frame's own rectangle, inside the canvas only",
         3,
         1,
         {{.width = 3, .indices = {G, G, G}},
          {.left = 1, .width = 4, .indices = {R, R, R, R}, .disposal = 2},
          {.width = 1, .indices = {B}}},
         {"GGG", "GRR", "BWW"}},
        {"previous disposal puts back the canvas as it was, also under the first frame",
         2,
         1,
         {{.width = 1, .indices = {R}, .disposal = 3},
          {.left = 1, .width = 1, .indices = {G}},
          {.width = 2, .indices = {B, K}, .disposal = 3},
          {.width = 1, .height = 1, .indices = {B}, .transparent = B}},
         {"RW", "WG", "BK", "WG"}},
        {"a graphic control block holds for its frame only",
         2,
         1,
         {{.width = 2, .indices = {R, B}, .transparent = B}, {.width = 2, .indices = {B, B}, .controlled = false}},
         {"RW", "BB"}},
        // Found by fuzzing: the canvas under a frame wholly outside it was kept from a null buffer.
        {"a frame outside the canvas disposed by putting back what it covers",
         2,
         1,
         {{.width = 2, .indices = {R, G}}, {.left = 5, .width = 1, .indices = {B}, .disposal = 3}, {.width = 1, .indices = {B}}},
         {"RG", "RG", "BG"}},
        {"a frame of no pixels is passed over, and the next still reads",
         2,
         1,
         {{.width = 2, .indices = {R, G}}, {.width = 0, .height = 0, .indices = {}}, {.width = 1, .indices = {B}}},
         {"RG", "RG", "BG"}},
    };
    for (const Case& c : cases) {
        const frame_test::Read read = readBytes(gifOf(c.width, c.height, c.frames));
        std::vector<std::string> shown;
        for (const formats::MotionFrame& frame : read.frames) shown.push_back(lettersOf(frame.picture));
        // Comparing whole vectors also catches a missing or an extra frame.
        EXPECT_EQ(shown, c.shown) << c.what;
        // The announced count includes frames that draw nothing, such as the one without pixels or
        // the one outside the canvas.
        EXPECT_EQ(read.info.frameCount, static_cast<std::int64_t>(c.frames.size())) << c.what;
    }
}

// A frame handed out stays as it was while later frames are composed.
TEST(GifFrameSource, FramesHandedOutAreNotWrittenLater) {
    const Bytes file = gifOf(2, 1, {{.width = 2, .indices = {R, G}}, {.width = 1, .indices = {B}}});
    const auto source = formats::gif::openGifFrames(file);
    formats::MotionFrame first;
    formats::MotionFrame second;
    // Both pictures are held before either is checked. If the first shared its pixels with the
    // canvas being composed, it would read BG after the second call.
    ASSERT_TRUE(source->next(first));
    ASSERT_TRUE(source->next(second));
    EXPECT_EQ(lettersOf(first.picture), "RG");
    EXPECT_EQ(lettersOf(second.picture), "BG");
    EXPECT_FALSE(source->next(second));
}

TEST(GifFrameSource, LoopCountIsThePlays) {
    // The file stores the repetitions after the first play, so 1 becomes 2, and 65535 becomes
    // 65536, which no longer fits in 16 bits. Zero means looping forever and stays 0 instead of
    // becoming 1; no extension at all means one play.
    const std::vector<std::pair<std::optional<int>, int>> cases = {{std::nullopt, 1}, {0, 0}, {1, 2}, {65535, 65536}};
    for (const auto& [repetitions, plays] : cases) {
        const Bytes file = gifOf(1, 1, {{.indices = {R}}, {.indices = {G}}}, repetitions);
        const auto source = formats::gif::openGifFrames(file);
        EXPECT_EQ(source->info().loopCount, plays) << (repetitions ? *repetitions : -1);
    }
}

// Reads every frame, for the refusals: those of the block structure come at opening,
// those of a frame's data when it is decoded.
void readEveryFrame(const Bytes& bytes, std::uint64_t maxPixels = formats::rgba::kNoPixelLimit) {
    const auto source = formats::gif::openGifFrames(bytes, maxPixels);
    formats::MotionFrame frame;
    // One frame object is reused, so this loop holds no earlier pictures while it reads on.
    while (source->next(frame)) {}
}

TEST(GifFrameSource, RefusalsNameWhatIsWrong) {
    // disposal.gif: the screen and its table up to byte 61, the looping extension up to 80,
    // the frames' descriptors at 88, 147, 175 and 203, the trailer at 221.
    const Bytes disposal = fixture("disposal.gif");
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    // The cuts follow the offsets above: 60 is inside the colour table, 120 lies between the first
    // descriptor at 88 and the second at 147, five bytes off the end still falls in the last
    // frame, and one byte off removes just the trailer.
    const std::vector<Case> cases = {
        {"empty", {}, "GIF image is not valid (Failed to read from given file)"},
        {"another format", {'B', 'M', 1, 2, 3, 4, 5, 6}, "GIF image is not valid (Data is not in GIF format)"},
        {"no frame", gifOf(3, 2, {}), "GIF image is not valid (the file holds no picture)"},
        {"cut in the colour table", reader_test::cut(disposal, 60), "GIF image is not valid (No screen descriptor detected)"},
        {"cut in the first frame", reader_test::cut(disposal, 120), "GIF image is not valid (Failed to read from given file)"},
        {"cut in the last frame", reader_test::cut(disposal, disposal.size() - 5),
         "GIF image is not valid (Failed to read from given file)"},
        {"cut before the trailer", reader_test::cut(disposal, disposal.size() - 1),
         "GIF image is not valid (Failed to read from given file)"},
        {"no colour table", gifOf(1, 1, {{.indices = {R}}}, std::nullopt, false),
         "GIF image is not valid (the picture has no colour table)"},
        // The data of a later frame ends long before its pixels: found when it is decoded.
        {"a later frame of 65535 x 65535 with 4 bytes of data",
         gifOf(1, 1, {{.indices = {R}}, {.width = 65535, .height = 65535, .indices = {R}}}),
         "GIF image is not valid (Image EOF detected before image complete)"},
        {"a canvas of 65535 x 65535 with a frame of one pixel", gifOf(65535, 65535, {{.indices = {R}}}),
         "GIF image is too large (65535 x 65535 pixels)"},
    };
    for (const Case& c : cases) {
        // The limit of 1 << 30 is 1073741824 pixels. A 65535 x 65535 canvas has 4294836225 and is
        // refused by size, while the huge later frame sits on a 1 x 1 canvas, passes that check
        // and fails on its data instead.
        const reader_test::Refusal refusal = reader_test::refusalInChild([&] { readEveryFrame(c.file, 1 << 30); });
        EXPECT_EQ(refusal.message, c.message) << c.what;
        // A negative growth must fail here, since it would otherwise pass the upper bound below
        // unnoticed.
        EXPECT_GE(refusal.grewKb, 0) << c.what;
        EXPECT_LE(refusal.grewKb, reader_test::kHostileBudgetKb)
            << c.what << ": resident memory grew by " << refusal.grewKb << " KB";
    }
    // A file that cannot be opened is reported with its path and the system's reason, not as an
    // invalid GIF.
    EXPECT_EQ(test_support::failureOf([] { formats::gif::openGifFrames(std::string("/nonexistent/x.gif")); }),
              "Cannot open file \"/nonexistent/x.gif\". No such file or directory");
}

using test_support::kAddressSanitizer;

// Many frames cost time their bytes pay for, and memory only for the canvas: 20000 frames
// of a colour table each (16 MB of them) are read in a few MB. (The sanitizer keeps freed
// memory a while, so its growth is not the reader's.)
TEST(GifFrameSource, ManyFramesAreReadInLittleMemory) {
    std::vector<Frame> frames(20000, Frame{.indices = {G}, .localTable = true});
    // Only the last frame is blue, so a blue pixel at the end proves that the reader got there.
    frames.back().indices = {B};
    // The canvas has 250000 pixels. Keeping all 20000 pictures would take 5 GB even at one byte a
    // pixel.
    const Bytes file = gifOf(500, 500, frames);
    const reader_test::Refusal read = reader_test::refusalInChild([&] {
        const auto source = formats::gif::openGifFrames(file);
        formats::MotionFrame frame;
        std::int64_t count = 0;
        while (source->next(frame)) ++count;
        // Throwing carries a wrong result out as the message checked below. The picture is
        // examined after next has returned false, so that last call must leave the frame as it
        // was.
        if (count != 20000 || frame.picture.pixel(0, 0) != platform::rgb(0, 0, 255)) throw platform::Error("wrong frames");
    });
    EXPECT_EQ(read.message, "(no failure)");
    if (!kAddressSanitizer) {
        // The bound of 8 MB is about half the file's own size, so even one extra copy of the file
        // would exceed it.
        EXPECT_LE(read.grewKb, 8 * 1024);
    }
}

TEST(GifFrameSource, MovesWithMoreThanOneFrame) {
    const Bytes disposal = fixture("disposal.gif");
    // Each case pairs the bytes with whether they move. The start of a second frame is enough: a
    // cut at 160 falls between the descriptors at 147 and 175 and still counts, although opening
    // such a cut file for its frames is refused. A looping extension with a single frame does not
    // count.
    const std::vector<std::pair<const char*, std::pair<Bytes, bool>>> cases = {
        {"four frames", {disposal, true}},
        {"ImageMagick's two frames", {fixture("animated.gif"), true}},
        {"a still", {fixture("plain.gif"), false}},
        {"one frame and a looping extension", {gifOf(1, 1, {{.indices = {R}}}, 0), false}},
        {"cut in its first frame", {reader_test::cut(disposal, 120), false}},
        {"cut in its second frame (the still reader reads the first)", {reader_test::cut(disposal, 160), true}},
        {"not a GIF", {Bytes{'R', 'I', 'F', 'F'}, false}},
    };
    for (const auto& [what, c] : cases) EXPECT_EQ(formats::gif::gifMoves(c.first), c.second) << what;
    EXPECT_TRUE(formats::gif::gifMoves(reader_test::fixture("gif", "disposal.gif").string()));
    // A missing file gives false here, whereas openGifFrames throws for the same path.
    EXPECT_FALSE(formats::gif::gifMoves(std::string("/nonexistent/x.gif")));
}

}  // namespace
