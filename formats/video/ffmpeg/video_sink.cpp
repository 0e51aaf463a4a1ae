/*
 * Encodes RGB frames to a video file through FFmpeg, with sound from another file beside them if
 * asked. Opening the sink sets up the muxer, the encoder, the scaler and the audio streams, then
 * writes the file's header. Each write() converts one picture to the encoder's format, sends it
 * in, muxes the packets that come out and lets the sound catch up to that time. finish() drains
 * the encoder and the sound, writes the trailer and closes the file. Settings that an encoder does
 * not know become notes; other failures are thrown as platform::Error.
 */
#include "formats/video/ffmpeg/video_sink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "formats/video/ffmpeg/audio_track.h"
#include "formats/video/ffmpeg/av_failure.h"
#include "formats/video/ffmpeg/av_handles.h"
#include "formats/video/ffmpeg/codec_threads.h"
#include "formats/video/ffmpeg/stop_flag.h"
#include "platform/error.h"
#include "platform/processors.h"

namespace formats::video {
namespace {

struct ContainerFacts {
    const char* muxer;
    const char* name;
    const char* defaultEncoder;
};

ContainerFacts factsOf(Container container) {
    switch (container) {
    case Container::Mp4: return {"mp4", "MP4", "libx264"};
    case Container::QuickTime: return {"mov", "QuickTime", "libx264"};
    case Container::Matroska: return {"matroska", "Matroska", "libx264"};
    case Container::WebM: return {"webm", "WebM", "libvpx-vp9"};
    }
    return {"matroska", "Matroska", "libx264"};
}

// FFmpeg polls this during file operations; a non-zero answer makes them fail with an error code,
// which failWriting() then reports as an interruption.
int interruptRequested(void*) { return videoStopRequested() ? 1 : 0; }

// AVRational holds two ints, so a value that is not positive or does not fit gives none:
// 30000/1001 passes, 0/1 does not. The constructor treats none as an error for the time base,
// while a missing frame rate is just left unset.
std::optional<AVRational> asAvRational(Rational value) {
    if (value.num <= 0 || value.den <= 0 || value.num > std::numeric_limits<int>::max() ||
        value.den > std::numeric_limits<int>::max())
        return std::nullopt;
    return AVRational{static_cast<int>(value.num), static_cast<int>(value.den)};
}

// The picture format an encoder is fed. Lossy H.264, HEVC and VP9 encoders take 4:2:0 where
// both sides are even: what players everywhere play (4:4:4 H.264 plays almost nowhere).
// Every other encoder, and odd sides, the format it keeps closest to 24-bit RGB: RGB itself
// where it has it (a lossless ffv1 keeps every pixel).
AVPixelFormat pictureFormatFor(const AVCodec* encoder, int width, int height) {
    // An encoder that publishes no list is fed plain RGB.
    if (encoder->pix_fmts == nullptr) return AV_PIX_FMT_RGB24;
    const bool played = encoder->id == AV_CODEC_ID_H264 || encoder->id == AV_CODEC_ID_HEVC || encoder->id == AV_CODEC_ID_VP9;
    // 4:2:0 keeps one colour sample for each 2 x 2 pixels, hence the even sides: 1920 x 1080 can
    // take it, 1921 x 1080 goes on to the closest match below.
    if (played && width % 2 == 0 && height % 2 == 0)
        for (const AVPixelFormat* format = encoder->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
            if (*format == AV_PIX_FMT_YUV420P) return AV_PIX_FMT_YUV420P;
    return avcodec_find_best_pix_fmt_of_list(encoder->pix_fmts, AV_PIX_FMT_RGB24, 0, nullptr);
}

// The constructor leaves the file open with its header written, ready for write(). After a
// successful finish(), write() throws and another finish() does nothing. A sink destroyed without
// finish() has its file closed by the output handle, but no trailer is written.
class VideoSink final : public FrameSink {
public:
    VideoSink(const std::string& path, Container container, const MotionInfo& info, const MotionOptions& options)
        : path_(path), facts_(factsOf(container)), info_(info) {
        quietLibraries();
        const std::string encoderName = options.videoCodec.empty() ? facts_.defaultEncoder : options.videoCodec;
        const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName.c_str());
        if (encoder == nullptr || encoder->type != AVMEDIA_TYPE_VIDEO)
            throw platform::Error("Unknown video encoder " + encoderName);
        const auto timeBase = asAvRational(info.timeBase);
        if (!timeBase) throw platform::Error("Video encoding failed (the frames have no time base)");
        if (info.width <= 0 || info.height <= 0) throw platform::Error("Video encoding failed (the frames have no pixels)");

        AVFormatContext* output = nullptr;
        // The muxer is given by name, so the container follows the caller's choice and not the
        // extension of the path.
        const int allocating = avformat_alloc_output_context2(&output, nullptr, facts_.muxer, path.c_str());
        if (allocating < 0 || output == nullptr) throw platform::Error("Video encoding failed (" + avErrorText(allocating) + ")");
        output_.reset(output);
        output_->interrupt_callback = {interruptRequested, nullptr};
        // The same frames give the same file: no random track identifiers, no library version.
        output_->flags |= AVFMT_FLAG_BITEXACT;
        // Copied Opus starts its encoder's delay before zero; Matroska stores that delay itself,
        // and moving every time to make it positive would move the pictures too.
        if (container == Container::Matroska || container == Container::WebM)
            output_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
        // The query answers 1 only for a codec the container is known to hold; 0 and the error for
        // "cannot tell" are both refused.
        if (avformat_query_codec(output_->oformat, encoder->id, FF_COMPLIANCE_NORMAL) != 1)
            throw platform::Error(std::string(facts_.name) + " cannot hold " + avcodec_get_name(encoder->id) + " video");

        // The order matters: the video stream is added first, then the audio streams, and only
        // then the header, which fixes the set of streams. An encoder or setting that is refused
        // throws before openFile() touches the path.
        openEncoder(encoder, *timeBase, options);
        if (options.audio && !options.audioFrom.empty())
            audio_ = std::make_unique<AudioTracks>(options.audioFrom, output_.get(), notes_);
        openFile();
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !frame_) throw std::bad_alloc();
    }

    void write(const MotionFrame& frame) override {
        if (videoStopRequested()) throw platform::Error("Interrupted");
        if (finished_) throw platform::Error("Video encoding failed (the file is already finished)");
        // convert() reads stride times height bytes as 24-bit RGB, and the scaler was set up for
        // this one size, so a picture of another shape must not get through.
        if (frame.picture.width() != info_.width || frame.picture.height() != info_.height ||
            frame.picture.format() != platform::PixelFormat::Rgb24)
            throw platform::Error("Video encoding failed (a frame is not of the video's size)");
        convert(frame);
        // Noted before encoding, because the encoder may hand out this frame's packet several
        // calls later; encode() finds the duration again by the time.
        durations_[frame.time] = frame.duration;
        // Set after convert(), whose av_frame_unref() resets these fields.
        frame_->pts = frame.time;
        frame_->pkt_duration = frame.duration;
        encode(frame_.get());
        // Keeps sound and pictures close together in time, so the interleaving muxer has few
        // packets to hold back.
        if (audio_) audio_->writeUntil(frame.time, encoder_->time_base);
    }

    void finish() override {
        if (finished_) return;
        // A null frame tells the encoder that no more will come, and it gives up the packets it
        // was holding. These and the rest of the sound must be written before the trailer.
        encode(nullptr);
        if (audio_) audio_->finish();
        const int trailing = av_write_trailer(output_.get());
        if (trailing < 0) failWriting(trailing);
        // A failed write of buffered data can show up only in the context's error field, so it is
        // checked even when the trailer call succeeded.
        if (output_->pb != nullptr && output_->pb->error < 0) failWriting(output_->pb->error);
        // Closing can report an error too. It also sets pb to null, which keeps FormatOutputFree
        // from closing the file a second time.
        const int closing = avio_closep(&output_->pb);
        if (closing < 0) failWriting(closing);
        finished_ = true;
    }

    std::vector<std::string> notes() const override { return notes_; }

private:
    void openEncoder(const AVCodec* encoder, AVRational timeBase, const MotionOptions& options) {
        encoder_.reset(avcodec_alloc_context3(encoder));
        if (!encoder_) throw std::bad_alloc();
        encoder_->width = info_.width;
        encoder_->height = info_.height;
        encoder_->time_base = timeBase;
        if (const auto rate = asAvRational(info_.frameRate)) encoder_->framerate = *rate;
        encoder_->sample_aspect_ratio = {1, 1};
        // At 4K the encoder's threads, each with pictures of its own, would hold most of the memory.
        encoder_->thread_count = codecThreadsWithin(
            kEncoderBudget, kEncoderMemory, static_cast<std::uint64_t>(info_.width) * info_.height, platform::usableProcessors());
        encoder_->pix_fmt = pictureFormatFor(encoder, info_.width, info_.height);
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(encoder_->pix_fmt);
        if (descriptor == nullptr) throw platform::Error(std::string(encoder->name) + " takes no picture format known here");
        // This one flag settles both the colour tags here and the scaler's matrix further down;
        // the two have to agree, or players would show shifted colours.
        yuv_ = (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0;
        if (yuv_) {
            encoder_->colorspace = AVCOL_SPC_BT709;
            encoder_->color_primaries = AVCOL_PRI_BT709;
            encoder_->color_trc = AVCOL_TRC_BT709;
            encoder_->color_range = AVCOL_RANGE_MPEG;
        } else {
            encoder_->colorspace = AVCOL_SPC_RGB;
        }
        // Such containers keep the codec's headers once in the file header, not in the stream. The
        // encoder has to know before it is opened.
        if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Private options count only if set before avcodec_open2().
        setOption("crf", options.crf ? std::to_string(*options.crf) : std::string(), encoder->name);
        setOption("preset", options.preset, encoder->name);
        // libvpx reads a crf as a ceiling under a bit rate; with none it is the quality itself.
        if (options.crf && std::string_view(encoder->name).starts_with("libvpx")) encoder_->bit_rate = 0;
        // Drops any older error line, so that the reason read after a failure comes from this
        // opening.
        takeLibraryError();
        const int opening = avcodec_open2(encoder_.get(), encoder, nullptr);
        if (opening < 0) {
            // The encoder logs what it refused (a side past its limit, say) more precisely than its code.
            const std::string reason = takeLibraryError();
            std::string settings =
                std::to_string(info_.width) + " x " + std::to_string(info_.height) + " pixels in " + descriptor->name;
            if (options.crf) settings += ", crf " + std::to_string(*options.crf);
            if (!options.preset.empty()) settings += ", preset " + options.preset;
            throw platform::Error(std::string(encoder->name) + " cannot encode " + settings + " (" +
                                  (reason.empty() ? avErrorText(opening) : reason) + ")");
        }
        stream_ = avformat_new_stream(output_.get(), nullptr);
        if (stream_ == nullptr) throw std::bad_alloc();
        // Copied after opening, since the encoder fills in its header data only then.
        const int copying = avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
        if (copying < 0) throw platform::Error("Video encoding failed (" + avErrorText(copying) + ")");
        // Only a wish: avformat_write_header() may replace it with a time base the container
        // prefers, which is why encode() rescales each packet.
        stream_->time_base = timeBase;
        stream_->avg_frame_rate = encoder_->framerate;
        // The scaler is built from options because the thread count can only be given that way;
        // all of them must be set before sws_init_context().
        scaler_.reset(sws_alloc_context());
        if (!scaler_) throw std::bad_alloc();
        av_opt_set_int(scaler_.get(), "srcw", info_.width, 0);
        av_opt_set_int(scaler_.get(), "srch", info_.height, 0);
        av_opt_set_int(scaler_.get(), "src_format", AV_PIX_FMT_RGB24, 0);
        av_opt_set_int(scaler_.get(), "dstw", info_.width, 0);
        av_opt_set_int(scaler_.get(), "dsth", info_.height, 0);
        av_opt_set_int(scaler_.get(), "dst_format", encoder_->pix_fmt, 0);
        av_opt_set_int(scaler_.get(), "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, 0);
        av_opt_set_int(scaler_.get(), "threads", 0, 0);  // one a processor
        if (sws_init_context(scaler_.get(), nullptr, nullptr) < 0) scaler_.reset();
        if (!scaler_) throw platform::Error(std::string("No conversion from RGB to ") + descriptor->name);
        // Full-range RGB goes to limited-range BT.709, so white at 255 becomes luma 235. Without
        // this call libswscale would use its default BT.601 matrix. The last three values are
        // neutral: no brightness shift, and contrast and saturation of 1.0 in 16.16.
        if (yuv_)
            sws_setColorspaceDetails(scaler_.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                                     0, 1 << 16, 1 << 16);
    }

    // An empty value means the caller did not ask, and the encoder keeps its default. An option
    // the encoder lacks is only noted, so crf 20 with ffv1 gives "ffv1 has no crf; crf 20 is not
    // used", but a value it rejects is an error.
    void setOption(const char* name, const std::string& value, const char* encoder) {
        if (value.empty()) return;
        const int setting = av_opt_set(encoder_->priv_data, name, value.c_str(), 0);
        if (setting == AVERROR_OPTION_NOT_FOUND)
            notes_.push_back(std::string(encoder) + " has no " + name + "; " + name + " " + value + " is not used");
        else if (setting < 0)
            throw platform::Error(std::string(encoder) + " refuses " + name + " " + value + " (" + avErrorText(setting) + ")");
    }

    void openFile() {
        if (!(output_->oformat->flags & AVFMT_NOFILE)) {
            const int opening = avio_open2(&output_->pb, path_.c_str(), AVIO_FLAG_WRITE, &output_->interrupt_callback, nullptr);
            if (opening < 0) failWriting(opening);
        }
        const int header = avformat_write_header(output_.get(), nullptr);
        if (header < 0) failWriting(header);
    }

    [[noreturn]] void failWriting(int code) const {
        // A stop request makes FFmpeg's file calls fail as well, so the flag is looked at first to
        // avoid blaming the file.
        if (videoStopRequested()) throw platform::Error("Interrupted");
        throw platform::Error("Cannot write " + path_ + " (" + avErrorText(code) + ")");
    }

    void convert(const MotionFrame& frame) {
        // Lets go of the last picture's buffer and allocates a new one below, since the encoder
        // may still hold a reference to the old one. Format and size must be set before
        // av_frame_get_buffer(), which works out the planes from them.
        av_frame_unref(frame_.get());
        frame_->format = encoder_->pix_fmt;
        frame_->width = info_.width;
        frame_->height = info_.height;
        frame_->color_range = encoder_->color_range;
        frame_->colorspace = encoder_->colorspace;
        const int getting = av_frame_get_buffer(frame_.get(), 0);
        if (getting < 0) throw platform::Error("Video encoding failed (" + avErrorText(getting) + ")");
        // The picture lent to libswscale as a frame, which it converts on several threads.
        FrameHandle from(av_frame_alloc());
        if (!from) throw std::bad_alloc();
        auto* pixels = const_cast<std::uint8_t*>(frame.picture.constScanLine(0));
        // sws_scale_frame() wants a reference-counted source, so the raster's memory is wrapped
        // without a copy. The empty callback leaves ownership with the raster, and the read-only
        // flag matches the const that was cast away; the wrapper ends with this method.
        from->buf[0] = av_buffer_create(
            pixels, frame.picture.stride() * static_cast<std::size_t>(info_.height), [](void*, std::uint8_t*) {}, nullptr,
            AV_BUFFER_FLAG_READONLY);
        if (from->buf[0] == nullptr) throw std::bad_alloc();
        from->data[0] = pixels;
        from->linesize[0] = static_cast<int>(frame.picture.stride());
        from->width = info_.width;
        from->height = info_.height;
        from->format = AV_PIX_FMT_RGB24;
        const int scaling = sws_scale_frame(scaler_.get(), frame_.get(), from.get());
        if (scaling < 0) throw platform::Error("Video encoding failed (" + avErrorText(scaling) + ")");
    }

    void encode(AVFrame* frame) {
        const int sending = avcodec_send_frame(encoder_.get(), frame);
        if (sending < 0) throw platform::Error("Video encoding failed (" + avErrorText(sending) + ")");
        // One frame may bring no packet or several. Taking them until the encoder asks for more
        // input (EAGAIN) or is drained (EOF) leaves room for the next frame to be sent.
        for (;;) {
            const int receiving = avcodec_receive_packet(encoder_.get(), packet_.get());
            if (receiving == AVERROR(EAGAIN) || receiving == AVERROR_EOF) return;
            if (receiving < 0) throw platform::Error("Video encoding failed (" + avErrorText(receiving) + ")");
            // Each packet lasts as long as the frame it codes, so the file's length is the frames'.
            const auto known = durations_.find(packet_->pts);
            // Looked up before the rescaling below, while the packet's time is still in the
            // encoder's time base, as the map's keys are. The duration set here is then rescaled
            // along with the times.
            if (known != durations_.end()) {
                packet_->duration = known->second;
                durations_.erase(known);
            }
            packet_->stream_index = stream_->index;
            // With frames in 1/25 and a stream in 1/1000, time 3 becomes 120.
            av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
            // The muxer takes over the packet's data and leaves packet_ blank, ready for the next
            // round.
            const int writing = av_interleaved_write_frame(output_.get(), packet_.get());
            if (writing < 0) failWriting(writing);
        }
    }

    std::string path_;
    ContainerFacts facts_;
    MotionInfo info_;
    // Filled by setOption() and by AudioTracks, which is given a reference to it.
    std::vector<std::string> notes_;
    // Declared before audio_, so it is destroyed after it: AudioTracks keeps a raw pointer to this
    // context.
    FormatOutputHandle output_;
    CodecHandle encoder_;
    ScalerHandle scaler_;
    PacketHandle packet_;
    FrameHandle frame_;
    // Owned by output_ and freed with it.
    AVStream* stream_ = nullptr;
    std::unique_ptr<AudioTracks> audio_;
    std::map<std::int64_t, std::int64_t> durations_;  // frame time to duration, until its packet comes out
    bool yuv_ = false;
    bool finished_ = false;
};

}  // namespace

// A path, encoder or setting that cannot be used throws here, before a frame is written.
std::unique_ptr<FrameSink> openVideoSink(const std::string& path, Container container, const MotionInfo& info,
                                         const MotionOptions& options) {
    return std::make_unique<VideoSink>(path, container, info, options);
}

}  // namespace formats::video
