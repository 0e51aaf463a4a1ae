#include <gtest/gtest.h>

#include "formats/webp/webp_frame_source.h"
#include "formats/webp/webp_reader.h"
#include "tests/formats/rgba/frame_fixtures.h"

namespace {

using reader_test::Bytes;

Bytes fixture(const std::string& name) { return test_support::readBytes(reader_test::fixture("webp", name)); }

// Every frame as composed by the format's rules (blending or not, disposal to the
// background; tests/data/webp/make_animations.sh), over white, with the durations (5 ms
// shown as 100) and the plays.
TEST(WebpFrameSource, FixturesReadAsTheirComposedFrames) {
    struct Case {
        const char* name;
        int width, height;
        std::vector<std::int64_t> durations;
        int loopCount;
    };
    const std::vector<Case> cases = {
        {"blend_dispose", 12, 10, {50, 40, 30, 100}, 3},
        {"two_frames", 5, 3, {120, 80}, 0},
        {"one_frame", 5, 3, {120}, 1},
    };
    for (const Case& c : cases) {
        const auto source = formats::webp::openWebpFrames(reader_test::fixture("webp", std::string(c.name) + ".webp").string());
        const frame_test::Read read = frame_test::readAll(*source);
        EXPECT_EQ(read.info.width, c.width) << c.name;
        EXPECT_EQ(read.info.height, c.height) << c.name;
        EXPECT_EQ(read.info.loopCount, c.loopCount) << c.name;
        EXPECT_EQ(read.info.frameCount, static_cast<std::int64_t>(c.durations.size())) << c.name;
        EXPECT_EQ(frame_test::durations(read), c.durations) << c.name;
        std::int64_t length = 0;
        for (std::size_t i = 0; i < read.frames.size(); ++i) {
            EXPECT_EQ(read.frames[i].time, length) << c.name << " frame " << i;
            length += c.durations[i];
        }
        EXPECT_EQ(read.info.duration, length) << c.name;
        frame_test::expectFramesOfStack(read, reader_test::fixture("webp", std::string(c.name) + ".bmp"), c.name);
    }
}

// A still is one frame, the picture the still reader gives; an animation read as a still
// is its first frame.
TEST(WebpFrameSource, StillsAndFirstFramesAgreeWithTheStillReader) {
    for (const char* name : {"lossless.webp", "lossy_alpha.webp"}) {
        const Bytes file = fixture(name);
        const frame_test::Read read = frame_test::readAll(*formats::webp::openWebpFrames(file));
        ASSERT_EQ(read.frames.size(), 1u) << name;
        EXPECT_EQ(read.info.loopCount, 1) << name;
        reader_test::expectSamePixels(read.frames[0].picture, formats::webp::decodeWebp(file), name);
    }
    for (const char* name : {"blend_dispose.webp", "two_frames.webp", "one_frame.webp"}) {
        const Bytes file = fixture(name);
        const frame_test::Read read = frame_test::readAll(*formats::webp::openWebpFrames(file));
        reader_test::expectSamePixels(formats::webp::decodeWebp(file), read.frames[0].picture, name);
    }
}

void put32(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The canvas of blend_dispose.webp declared as 16384 x 16384 (its VP8X sides less one, 24
// bits each, at bytes 24 and 27).
Bytes withHugeCanvas() {
    Bytes file = fixture("blend_dispose.webp");
    for (const std::size_t at : {24u, 27u}) {
        file[at] = 0xFF;
        file[at + 1] = 0x3F;
        file[at + 2] = 0;
    }
    return file;
}

// two_frames.webp with its frames repeated to `count` (its VP8X and ANIM chunks end at 44,
// its two ANMF chunks follow).
Bytes withFrames(std::size_t count) {
    const Bytes two = fixture("two_frames.webp");
    std::vector<Bytes> frames;
    for (std::size_t at = 44; at + 8 <= two.size();) {
        const std::size_t size = two[at + 4] | two[at + 5] << 8 | two[at + 6] << 16 | std::size_t{two[at + 7]} << 24;
        const std::size_t end = at + 8 + size + (size & 1);
        frames.emplace_back(two.begin() + static_cast<long>(at), two.begin() + static_cast<long>(end));
        at = end;
    }
    Bytes file(two.begin(), two.begin() + 44);
    for (std::size_t i = 0; i < count; ++i) file.insert(file.end(), frames[i % 2].begin(), frames[i % 2].end());
    put32(file, 4, static_cast<std::uint32_t>(file.size() - 8));
    return file;
}

void readEveryFrame(const Bytes& bytes, std::uint64_t maxPixels) {
    const auto source = formats::webp::openWebpFrames(bytes, maxPixels);
    formats::MotionFrame frame;
    while (source->next(frame)) {}
}

// blend_dispose.webp: VP8X at byte 12, ANIM at 30, the frames' ANMF chunks at 44, 128, 178
// and 232, each with its VP8L chunk 24 bytes in; 280 bytes.
TEST(WebpFrameSource, RefusalsNameWhatIsWrong) {
    const Bytes animation = fixture("blend_dispose.webp");
    Bytes damagedFrame = animation;
    // The first frame's lossless data (bytes 76 to 128, its header the first 5) turned to noise.
    for (std::size_t at = 90; at < 120; ++at) damagedFrame[at] ^= 0x5A;
    Bytes wrongSize = animation;
    put32(wrongSize, 4, 0x7FFFFFF0);  // a RIFF size far past the bytes
    const std::vector<reader_test::HostileCase> cases = {
        {"empty", {}, "WebP image is not valid (the file is empty)"},
        {"another format",
         {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0},
         "WebP image is not valid (the container is not valid)"},
        {"cut in the header", reader_test::cut(animation, 20), "WebP image is not valid (not enough data)"},
        {"cut in the second frame", reader_test::cut(animation, 120), "WebP image is not valid (not enough data)"},
        {"cut in the last frame", reader_test::cut(animation, animation.size() - 3), "WebP image is not valid (not enough data)"},
        {"a RIFF size past the bytes", wrongSize, "WebP image is not valid (not enough data)"},
        {"damaged data in the first frame", damagedFrame, "WebP image is not valid (a frame cannot be decoded)"},
        {"a canvas of 16384 x 16384 with four small frames", withHugeCanvas(), "WebP image is too large (16384 x 16384 pixels)"},
        // Each frame costs a walk over those before it in libwebp's demuxer.
        {"65537 frames", withFrames(65537), "WebP image is not valid (more than 65536 frames)"},
    };
    for (const reader_test::HostileCase& c : cases) {
        const reader_test::Refusal refusal = reader_test::refusalInChild([&] { readEveryFrame(c.file, 1 << 26); });
        EXPECT_EQ(refusal.message, c.message) << c.what;
        EXPECT_GE(refusal.grewKb, 0) << c.what;
        EXPECT_LE(refusal.grewKb, reader_test::kHostileBudgetKb)
            << c.what << ": resident memory grew by " << refusal.grewKb << " KB";
    }
    EXPECT_EQ(test_support::failureOf([] { formats::webp::openWebpFrames(std::string("/nonexistent/x.webp")); }),
              "Cannot open file \"/nonexistent/x.webp\". No such file or directory");
    // The still reader refuses a damaged animation the same way.
    EXPECT_EQ(test_support::failureOf([&] { formats::webp::decodeWebp(reader_test::cut(animation, 120)); }),
              "WebP image is not valid (not enough data)");
}

TEST(WebpFrameSource, MovesWithMoreThanOneFrame) {
    const Bytes animation = fixture("blend_dispose.webp");
    const std::vector<std::pair<const char*, std::pair<Bytes, bool>>> cases = {
        {"four frames", {animation, true}},
        {"two frames", {fixture("two_frames.webp"), true}},
        {"an animation of one frame", {fixture("one_frame.webp"), false}},
        {"a still", {fixture("lossless.webp"), false}},
        {"cut after its second frame's header: the still reader refuses it", {reader_test::cut(animation, 140), false}},
        {"cut in its first frame", {reader_test::cut(animation, 60), false}},
        {"not a WebP", {fixture("lossless.bmp"), false}},
        // Found by fuzzing: two frame chunks, of which the demuxer and the source read one.
        {"a frame chunk the demuxer does not read", {fixture("fuzz-chunks-past-frames.webp"), false}},
    };
    for (const auto& [what, c] : cases) EXPECT_EQ(formats::webp::webpMoves(c.first), c.second) << what;
    EXPECT_EQ(frame_test::readAll(*formats::webp::openWebpFrames(fixture("fuzz-chunks-past-frames.webp"))).frames.size(), 1u);
    EXPECT_TRUE(formats::webp::webpMoves(reader_test::fixture("webp", "two_frames.webp").string()));
    EXPECT_FALSE(formats::webp::webpMoves(reader_test::fixture("webp", "one_frame.webp").string()));
    EXPECT_FALSE(formats::webp::webpMoves(std::string("/nonexistent/x.webp")));
}

}  // namespace
