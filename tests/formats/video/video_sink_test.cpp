/*
 * Checks the writing of video files by writing real ones into temporary folders and reading them
 * back. In most tests a fixture's frames pass through convert, from a source into a sink, and the
 * sink's notes come back. The finished file is then judged frame by frame through the project's
 * own reader, or as raw streams and packets through libavformat. The output is opened only after
 * finish has returned. Refusals are compared by their whole message, so a new wording in the sink,
 * or in the library text it passes on, fails here.
 */
#include "formats/video/ffmpeg/video_sink.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/video/ffmpeg/video_source.h"
#include "platform/error.h"
#include "tests/support/test_support.h"

// libx264 keeps the strings of its parameters when it refuses to open (a picture too wide),
// and nothing can free them from outside: the leak checker is told so, for that library only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx264.so\n"; }

namespace {

using formats::MotionFrame;
using formats::video::Container;

std::string fixture(const std::string& name) { return (test_support::sourceDir() / "tests/data/video" / name).string(); }

std::vector<MotionFrame> readAll(formats::FrameSource& source) {
    std::vector<MotionFrame> frames;
    // One frame object is reused for the whole read; push_back keeps a copy before next fills it
    // again.
    MotionFrame frame;
    while (source.next(frame)) frames.push_back(frame);
    return frames;
}

// Copies a file's frames into a sink, the sound taken from the same file.
std::vector<std::string> convert(const std::string& input, const std::string& output, Container container,
                                 formats::MotionOptions options) {
    const auto source = formats::video::openVideoSource(input);
    // The options came by value, so filling in the sound's file here does not reach the caller,
    // who can use the same options for another input. With audio off the path stays empty.
    if (options.audio && options.audioFrom.empty()) options.audioFrom = input;
    // The sink takes its size and time base from the source's info, so frames can be handed on
    // with their times unchanged.
    const auto sink = formats::video::openVideoSink(output, container, source->info(), options);
    MotionFrame frame;
    while (source->next(frame)) sink->write(frame);
    sink->finish();
    return sink->notes();
}

// A file's streams as the libraries see them: codec names, and every audio packet's bytes.
struct Streams {
    std::vector<std::string> codecs;
    std::vector<std::vector<std::uint8_t>> audioPackets;
    double seconds = 0;
};

// Reads past the project's own reader, so a fault shared by source and sink cannot hide. A file
// that does not open gives empty lists, which then fail the caller's comparison of codecs.
Streams streamsOf(const std::string& path) {
    Streams streams;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return streams;
    // Some containers tell little in their header; this reads ahead into the packets to fill in
    // what is lacking, such as the duration used below.
    avformat_find_stream_info(context, nullptr);
    for (unsigned i = 0; i < context->nb_streams; ++i)
        streams.codecs.push_back(avcodec_get_name(context->streams[i]->codecpar->codec_id));
    // The duration is counted in AV_TIME_BASE units, millionths of a second: 400000 becomes 0.4.
    // The cast keeps the division from dropping the fraction.
    streams.seconds = context->duration / static_cast<double>(AV_TIME_BASE);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        // Packets of different streams come interleaved, so each is matched to its stream before
        // its bytes are copied out.
        if (context->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            streams.audioPackets.emplace_back(packet->data, packet->data + packet->size);
        // The packet's data belongs to the library and must be released before the next read; the
        // bytes kept above are a copy.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return streams;
}

// Lossless RGB in Matroska gives back the very pixels, times and durations it was given.
TEST(VideoSink, LosslessRoundTripIsExact) {
    test_support::TempDir dir;
    const std::string output = (dir / "copy.mkv").string();
    formats::MotionOptions options;
    options.videoCodec = "ffv1";
    // The fixture has no sound and no crf or preset is set, so there is nothing for the sink to
    // note.
    EXPECT_TRUE(convert(fixture("ffv1_rgb.mkv"), output, Container::Matroska, options).empty());
    const auto original = formats::video::openVideoSource(fixture("ffv1_rgb.mkv"));
    const auto copy = formats::video::openVideoSource(output);
    // Rates are compared by cross multiplication, as the same rate can be written as different
    // fractions: 50/2 against 25/1 gives 50 x 1 = 25 x 2.
    EXPECT_EQ(copy->info().frameRate.num * original->info().frameRate.den,
              original->info().frameRate.num * copy->info().frameRate.den);
    const auto before = readAll(*original);
    const auto after = readAll(*copy);
    // An assertion that stops the test, since the loop indexes both lists by the same number.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        // Raw ticks are compared with no conversion, which is stricter than the test below: both
        // files are Matroska, and the copy must keep the very numbers.
        EXPECT_EQ(after[i].time, before[i].time);
        EXPECT_EQ(after[i].duration, before[i].duration);
        // Only the 3 x width bytes of pixels in a row are compared, 120 for this 40 pixel wide
        // fixture, so bytes after a row's end would not count.
        for (int y = 0; y < before[i].picture.height(); ++y)
            ASSERT_EQ(0, std::memcmp(after[i].picture.constScanLine(y), before[i].picture.constScanLine(y),
                                     3 * static_cast<std::size_t>(before[i].picture.width())));
    }
    EXPECT_EQ(streamsOf(output).codecs, (std::vector<std::string>{"ffv1"}));
}

// Frames keep their times through each container, uneven ones included, and the length is
// the input's; the sound is copied packet for packet where the container holds it.
TEST(VideoSink, TimesLengthAndSoundThroughEachContainer) {
    // Codecs are listed in stream order, picture before sound. The vfr.mov rows have no sound:
    // soundCopied is true there because both packet lists are empty and no note is due.
    const struct {
        const char* input;
        const char* output;
        Container container;
        std::vector<std::string> codecs;
        bool soundCopied;
        double endTolerance;  // seconds
    } cases[] = {
        {"h264_aac.mp4", "out.mp4", Container::Mp4, {"h264", "aac"}, true, 0.001},
        {"h264_aac.mp4", "out.mov", Container::QuickTime, {"h264", "aac"}, true, 0.001},
        {"h264_aac.mp4", "out.mkv", Container::Matroska, {"h264", "aac"}, true, 0.001},
        // Matroska's length of Opus counts its codec delay (6.5 ms) once more when written again.
        {"vp9_opus.webm", "out.webm", Container::WebM, {"vp9", "opus"}, true, 0.007},
        {"vp9_opus.webm", "opus.mkv", Container::Matroska, {"h264", "opus"}, true, 0.007},
        // Sound encoded again ends on a whole frame of its codec; the last picture lasts to the end.
        {"h264_aac.mp4", "aac.webm", Container::WebM, {"vp9", "opus"}, false, 0.03},
        {"vfr.mov", "vfr.mp4", Container::Mp4, {"h264"}, true, 0.001},
        {"vfr.mov", "vfr.mkv", Container::Matroska, {"h264"}, true, 0.001},
    };
    test_support::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string output = (dir / c.output).string();
        formats::MotionOptions options;
        options.preset = "ultrafast";
        // The preset is an x264 name, chosen for speed. These WebM files are encoded as VP9, and a
        // preset its encoder did not know would add a note and upset the count below.
        if (c.container == Container::WebM) options.preset.clear();
        const auto notes = convert(fixture(c.input), output, c.container, options);
        // Sound that has to be encoded again is reported in exactly one note; sound copied, or
        // absent, in none.
        EXPECT_EQ(notes.size(), c.soundCopied ? 0u : 1u);
        const Streams in = streamsOf(fixture(c.input));
        const Streams out = streamsOf(output);
        EXPECT_EQ(out.codecs, c.codecs);
        if (c.soundCopied) {
            EXPECT_EQ(out.audioPackets, in.audioPackets);
        }
        if (!c.soundCopied) {
            // Encoded again, the sound cannot be compared byte for byte, so it is enough that
            // packets are there.
            EXPECT_FALSE(out.audioPackets.empty());
        }
        const auto original = formats::video::openVideoSource(fixture(c.input));
        const auto written = formats::video::openVideoSource(output);
        const auto before = readAll(*original);
        const auto after = readAll(*written);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            // Times in seconds: a container may keep them in a time base of its own.
            const auto seconds = [](const formats::MotionInfo& info, std::int64_t t) {
                // The cast comes first so that the whole sum is done in floating point: tick 100
                // in a base of 1/1000 gives 0.1, where integers would give 0.
                return static_cast<double>(t) * info.timeBase.num / info.timeBase.den;
            };
            EXPECT_NEAR(seconds(written->info(), after[i].time), seconds(original->info(), before[i].time), 0.001) << i;
        }
        const auto end = [](const formats::MotionInfo& info, const MotionFrame& last) {
            // The end is the last frame's time plus its duration. For vfr.mov that is 450 + 1
            // ticks of 1/1000, or 0.451 s, so a last duration that is lost or stretched shows even
            // when all the times are right.
            return static_cast<double>(last.time + last.duration) * info.timeBase.num / info.timeBase.den;
        };
        EXPECT_NEAR(end(written->info(), after.back()), end(original->info(), before.back()), c.endTolerance);
    }
}

TEST(VideoSink, NoSoundWhenNotAsked) {
    test_support::TempDir dir;
    formats::MotionOptions options;
    // The input does have an AAC stream, so its absence from the output comes from this option
    // alone.
    options.audio = false;
    options.preset = "ultrafast";
    convert(fixture("h264_aac.mp4"), (dir / "quiet.mp4").string(), Container::Mp4, options);
    EXPECT_EQ(streamsOf((dir / "quiet.mp4").string()).codecs, (std::vector<std::string>{"h264"}));
}

// Options an encoder knows are used; one it does not know is named in a note.
TEST(VideoSink, EncoderOptionsOrTheirNotes) {
    test_support::TempDir dir;
    formats::MotionOptions options;
    // The same options object serves all three conversions below, so crf 35 stays set throughout
    // and each step changes only what it names.
    options.crf = 35;
    options.preset = "veryfast";
    EXPECT_TRUE(convert(fixture("ffv1_rgb.mkv"), (dir / "a.mp4").string(), Container::Mp4, options).empty());
    options.videoCodec = "ffv1";
    // Options the encoder lacks do not stop the work: the conversion finishes and gives one note
    // for each, crf before preset.
    EXPECT_EQ(
        convert(fixture("ffv1_rgb.mkv"), (dir / "b.mkv").string(), Container::Matroska, options),
        (std::vector<std::string>{"ffv1 has no crf; crf 35 is not used", "ffv1 has no preset; preset veryfast is not used"}));
    options.videoCodec = "libx264";
    // A known option with a bad value is an error, not a note: libx264 has presets, but none of
    // this name. The message lists the settings tried, then the encoder's own reason.
    options.preset = "sideways";
    EXPECT_EQ(
        test_support::failureOf([&] { convert(fixture("ffv1_rgb.mkv"), (dir / "c.mp4").string(), Container::Mp4, options); }),
        "libx264 cannot encode 40 x 30 pixels in yuv420p, crf 35, preset sideways (Error setting preset/tune sideways/(null).)");
}

// What each encoder is fed: the widely played 4:2:0 for lossy H.264 and VP9 where both sides
// are even, else the format nearest 24-bit RGB (4:4:4, or RGB itself for ffv1).
TEST(VideoSink, PictureFormatPlayersPlayWhereItCan) {
    test_support::TempDir dir;
    // An empty codec leaves the choice to the sink. AV_PIX_FMT_NONE stands for any RGB format, as
    // the exact one is left to the encoder. The 63 pixel width is the odd case: 4:2:0 halves both
    // sides of the colour planes, which 63 does not allow evenly.
    const struct {
        const char* output;
        Container container;
        const char* codec;
        int width;
        int height;
        AVPixelFormat expected;
    } cases[] = {
        {"even.mp4", Container::Mp4, "", 64, 48, AV_PIX_FMT_YUV420P},
        {"odd.mp4", Container::Mp4, "", 63, 48, AV_PIX_FMT_YUV444P},
        {"even.webm", Container::WebM, "", 64, 48, AV_PIX_FMT_YUV420P},
        {"rgb.mkv", Container::Matroska, "ffv1", 64, 48, AV_PIX_FMT_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        formats::MotionInfo info;
        info.width = c.width;
        info.height = c.height;
        info.timeBase = {1, 25};
        info.frameRate = {25, 1};
        formats::MotionOptions options;
        options.videoCodec = c.codec;
        const std::string output = (dir / c.output).string();
        {
            // The inner block ends the sink's life before the file is opened for inspection.
            const auto sink = formats::video::openVideoSink(output, c.container, info, options);
            MotionFrame frame;
            // What the picture shows does not matter here; only the format of the encoded stream
            // is looked at.
            frame.picture = platform::Raster(platform::PixelLayout::rgb24());
            frame.picture.setWidth(c.width);
            frame.picture.setHeight(c.height);
            for (int i = 0; i < 2; ++i) {
                // One tick is 1/25 s, so the two frames start at 0 and 40 ms and last 40 ms each.
                frame.time = i;
                frame.duration = 1;
                sink->write(frame);
            }
            sink->finish();
        }
        AVFormatContext* context = nullptr;
        ASSERT_GE(avformat_open_input(&context, output.c_str(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(context, nullptr), 0);
        // Copied out before the context is closed, as closing frees the streams it is read from.
        const auto format = static_cast<AVPixelFormat>(context->streams[0]->codecpar->format);
        avformat_close_input(&context);
        if (c.expected == AV_PIX_FMT_NONE) {
            const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
            ASSERT_NE(descriptor, nullptr);
            // The descriptor's flag tells RGB formats from YUV ones whatever their depth or byte
            // order.
            EXPECT_NE(descriptor->flags & AV_PIX_FMT_FLAG_RGB, 0u) << av_get_pix_fmt_name(format);
        } else {
            EXPECT_EQ(format, c.expected) << av_get_pix_fmt_name(format);
        }
    }
}

// Everything that can fail does so at opening, before a frame, and leaves no file.
TEST(VideoSink, RefusalsAtOpening) {
    test_support::TempDir dir;
    // A valid 25 frames a second description apart from the sides, so that each case below has a
    // single reason to be refused.
    const auto info = [](int width, int height) {
        formats::MotionInfo result;
        result.width = width;
        result.height = height;
        result.timeBase = {1, 25};
        result.frameRate = {25, 1};
        return result;
    };
    const auto options = [](std::string codec, std::string audioFrom = "") {
        formats::MotionOptions result;
        result.videoCodec = std::move(codec);
        result.audioFrom = std::move(audioFrom);
        return result;
    };
    const struct {
        const char* what;
        Container container;
        formats::MotionInfo info;
        formats::MotionOptions options;
        std::string message;
    } cases[] = {
        {"unknown encoder", Container::Mp4, info(64, 48), options("nope"), "Unknown video encoder nope"},
        {"an audio encoder", Container::Mp4, info(64, 48), options("aac"), "Unknown video encoder aac"},
        {"codec the container cannot hold", Container::Mp4, info(64, 48), options("ffv1"), "MP4 cannot hold ffv1 video"},
        {"webm and h264", Container::WebM, info(64, 48), options("libx264"), "WebM cannot hold h264 video"},
        {"wider than the encoder goes", Container::Mp4, info(40000, 200), options(""),
         "libx264 cannot encode 40000 x 200 pixels in yuv420p (invalid width x height (40000x200))"},
        {"sound from a missing file", Container::Mp4, info(64, 48), options("", fixture("missing.mp4")),
         "Video file is not valid (No such file or directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = (dir / "refused.mp4").string();
        // Only the opening is run, with no write or finish, so the message must come from there.
        // Had it succeeded, the text would be "(no failure)" and would not match.
        EXPECT_EQ(test_support::failureOf([&] { formats::video::openVideoSink(output, c.container, c.info, c.options); }),
                  c.message);
        // All cases share one path and the check is made in each round, so a file left behind is
        // blamed on the case that left it.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    EXPECT_EQ(test_support::failureOf([&] {
                  // Size and codec are acceptable here; only the folder is missing, and the sink
                  // does not create it.
                  formats::video::openVideoSink((dir / "no/such/folder.mp4").string(), Container::Mp4, info(64, 48), options(""));
              }),
              "Cannot write " + (dir / "no/such/folder.mp4").string() + " (No such file or directory)");
}

}  // namespace
