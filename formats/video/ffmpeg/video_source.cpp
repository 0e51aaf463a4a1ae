/*
 * Demuxes one video stream from a path or from bytes in memory, decodes it and turns each picture
 * into 24-bit RGB. The constructor runs openContainer(), openDecoder() and describe() in that
 * order, because each uses what the one before has set: the stream list, then stream_ and the
 * stored size, then info_. After that next() stays one frame ahead through decodeOne(), which
 * takes pictures from the decoder and calls feedDecoder() when it wants more input. convert()
 * scales, turns and times each picture, and the times it gives are what next() derives durations
 * from.
 */
#include "formats/video/ffmpeg/video_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "formats/video/ffmpeg/av_failure.h"
#include "formats/video/ffmpeg/av_handles.h"
#include "formats/video/ffmpeg/codec_threads.h"
#include "formats/video/ffmpeg/stop_flag.h"
#include "formats/video/ffmpeg/axis_turn.h"
#include "platform/error.h"
#include "platform/processors.h"

namespace formats::video {
namespace {

constexpr const char* kKind = "Video file";
constexpr AVRational kMicroseconds{1, AV_TIME_BASE};  // AV_TIME_BASE_Q is a C compound literal

constexpr std::int64_t kProbeBytes = 5'000'000;
// Five seconds, as AV_TIME_BASE counts microseconds.
constexpr std::int64_t kProbeMicroseconds = 5 * AV_TIME_BASE;

// FFmpeg polls this while it reads, and a nonzero answer makes the call under way give up with an
// error.
int interruptRequested(void*) { return videoStopRequested() ? 1 : 0; }

// Called right after a library call and before its result is looked at, so that a read cut short
// by interruptRequested() is reported as "Interrupted" and not as an invalid file.
void checkStop() {
    if (videoStopRequested()) throw platform::Error("Interrupted");
}

// Bytes in memory read through a custom AVIOContext.
struct MemoryInput {
    Bytes bytes;
    // Stays within 0 and bytes.size(): read() advances by no more than what is left and seek()
    // refuses targets outside, so the subtraction in read() cannot wrap.
    std::size_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto& input = *static_cast<MemoryInput*>(opaque);
        const std::size_t left = input.bytes.size() - input.position;
        const std::size_t count = std::min(left, static_cast<std::size_t>(size));
        // A custom read callback reports the end with this code; a return of 0 is not an end to
        // FFmpeg.
        if (count == 0) return AVERROR_EOF;
        std::memcpy(buffer, input.bytes.data() + input.position, count);
        input.position += count;
        return static_cast<int>(count);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& input = *static_cast<MemoryInput*>(opaque);
        const auto size = static_cast<std::int64_t>(input.bytes.size());
        std::int64_t target = 0;
        // AVSEEK_FORCE is a hint that may be combined with the whence value, so it is masked off
        // before comparing. AVSEEK_SIZE asks for the length and must leave the position alone.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size;
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = static_cast<std::int64_t>(input.position) + offset; break;
        case SEEK_END: target = size + offset; break;
        default: return AVERROR(EINVAL);
        }
        // The end itself is a valid target, and the next read there gives AVERROR_EOF. With 1000
        // bytes, SEEK_END with -100 moves to 900, while SEEK_END with 1 is refused.
        if (target < 0 || target > size) return AVERROR(EINVAL);
        input.position = static_cast<std::size_t>(target);
        return target;
    }
};

// A colour code as the file gave it: a decoder copies codes no enumerator names into these
// enum fields, and reading such a value as the enum is undefined in C++.
template <typename Enum>
int rawCode(const Enum& field) {
    static_assert(sizeof(Enum) == sizeof(int));
    int code = 0;
    std::memcpy(&code, &field, sizeof code);
    return code;
}

[[noreturn]] void failTooLarge(std::int64_t width, std::int64_t height) {
    throw platform::Error(std::string(kKind) + " is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels)");
}

class VideoSource final : public FrameSource {
public:
    VideoSource(const std::string& path, Bytes bytes, bool inMemory, std::uint64_t maxPixels) : maxPixels_(maxPixels) {
        quietLibraries();
        openContainer(path, bytes, inMemory);
        openDecoder();
        describe();
        packet_.reset(av_packet_alloc());
        decoded_.reset(av_frame_alloc());
        if (!packet_ || !decoded_) throw std::bad_alloc();
    }

    const MotionInfo& info() const override { return info_; }
    std::int64_t concealedFrames() const override { return concealed_; }

    // Gives out the held frame once the one after it is known, since a duration is the distance
    // between two times. The first call therefore decodes two frames and later ones decode one.
    // With times 0, 40 and 80 and a declared end of 120, each frame lasts 40.
    bool next(MotionFrame& frame) override {
        if (!held_) held_ = decodeOne();
        if (!held_) return false;
        // Decoded before held_ is moved from, so an error thrown here leaves the held frame in
        // place.
        std::optional<MotionFrame> following = decodeOne();
        MotionFrame out = std::move(*held_);
        // A frame is shown until the next one (a container without a length for each frame, as
        // Matroska, gives every frame the declared rate's); the last one until the declared end.
        if (following)
            out.duration = following->time - out.time;
        else
            out.duration = lastDuration(out.time, out.duration);
        // Empty at the end of the stream; the next call then asks decodeOne() again, gets nothing
        // and returns false.
        held_ = std::move(following);
        frame = std::move(out);
        return true;
    }

private:
    void openContainer(const std::string& path, Bytes bytes, bool inMemory) {
        format_.reset(avformat_alloc_context());
        if (!format_) throw std::bad_alloc();
        // Set before opening, so that the opening itself can be stopped.
        format_->interrupt_callback = {interruptRequested, nullptr};
        // What learning the streams may read and decode, whatever a later library's defaults.
        format_->probesize = kProbeBytes;
        format_->max_analyze_duration = kProbeMicroseconds;
        if (inMemory) {
            memory_.bytes = bytes;
            constexpr int kBufferSize = 1 << 16;
            auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
            if (buffer == nullptr) throw std::bad_alloc();
            io_.reset(avio_alloc_context(buffer, kBufferSize, 0, &memory_, &MemoryInput::read, nullptr, &MemoryInput::seek));
            if (!io_) {
                // The context takes over the buffer only when it is created, so a failure leaves
                // it to be freed here.
                av_free(buffer);
                throw std::bad_alloc();
            }
            format_->pb = io_.get();
            // Tells the library that pb belongs to the caller, so closing the input leaves it for
            // io_ to free.
            format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
        // The handle lets go for the length of the call; otherwise a failure would have both it
        // and the library free the same context.
        AVFormatContext* opened = format_.release();
        const int opening = avformat_open_input(&opened, inMemory ? nullptr : path.c_str(), nullptr, nullptr);
        format_.reset(opened);  // freed by avformat_open_input on failure, and then null
        checkStop();
        if (opening < 0) failNotValid(avErrorText(opening));
        // Has to come before avformat_find_stream_info, which may itself decode pictures to learn
        // what the headers leave out.
        setAsideOversizedStreams();
        const int finding = avformat_find_stream_info(format_.get(), nullptr);
        checkStop();
        if (finding < 0) failNotValid(avErrorText(finding));
    }

    // A stream whose header declares a picture past the limits is never decoded, not even to
    // learn its parameters: refused if it is the one to read.
    void setAsideOversizedStreams() {
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            AVStream* stream = format_->streams[i];
            const AVCodecParameters* parameters = stream->codecpar;
            // A stream whose size is not known yet is passed over here; if it is chosen,
            // openDecoder() checks the size that probing found.
            if (parameters->codec_type != AVMEDIA_TYPE_VIDEO || parameters->width <= 0 || parameters->height <= 0) continue;
            if (fitsLimits(parameters->width, parameters->height)) continue;
            stream->discard = AVDISCARD_ALL;
            oversized_.push_back({static_cast<int>(i), parameters->width, parameters->height});
        }
    }

    void openDecoder() {
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        // Asked before the other failures, so that a file whose only video is oversized is
        // reported as too large and not as having no video stream. When a smaller stream was
        // chosen instead, the oversized ones do not matter.
        for (const Oversized& stream : oversized_)
            if (stream.index == stream_ || stream_ < 0) failTooLarge(stream.width, stream.height);
        if (stream_ == AVERROR_STREAM_NOT_FOUND) failNotValid("the file holds no video stream");
        // Any other negative result, such as a stream found without a decoder for it, ends here.
        if (stream_ < 0 || codec == nullptr) failNotValid("no decoder for its video stream");
        const AVCodecParameters* parameters = format_->streams[stream_]->codecpar;
        storedWidth_ = parameters->width;
        storedHeight_ = parameters->height;
        if (storedWidth_ <= 0 || storedHeight_ <= 0) failNotValid("the video stream declares no picture size");
        // The size may have become known only through probing, after setAsideOversizedStreams()
        // ran.
        checkSize(storedWidth_, storedHeight_);
        decoder_.reset(avcodec_alloc_context3(codec));
        if (!decoder_) throw std::bad_alloc();
        const int copying = avcodec_parameters_to_context(decoder_.get(), parameters);
        if (copying < 0) failNotValid("video stream", copying);
        // The unit of the packets' times, which the decoder cannot learn from the packets.
        decoder_->pkt_timebase = format_->streams[stream_]->time_base;
        // Frame threads each hold pictures; a few keep up with everything after the decoder.
        decoder_->thread_count =
            codecThreadsWithin(kDecoderBudget, kDecoderMemory, static_cast<std::uint64_t>(storedWidth_) * storedHeight_,
                               platform::usableProcessors());
        // Pictures whose size changes within the stream are held to the same limit.
        if (maxPixels_ < static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            decoder_->max_pixels = static_cast<std::int64_t>(maxPixels_);
        // The thread count and the pixel limit must be in place by now, as the decoder sets itself
        // up from them here.
        const int opening = avcodec_open2(decoder_.get(), codec, nullptr);
        if (opening < 0) failNotValid(std::string(codec->name), opening);
    }

    bool fitsLimits(std::int64_t width, std::int64_t height) const {
        // Dividing the limit avoids a product that could overflow: with a limit of 1,000,000 and a
        // width of 1920 the quotient is 520, so a height of 520 passes and 521 does not.
        // av_image_check_size goes first and refuses a zero width, which keeps the division
        // defined.
        return av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) >= 0 &&
               static_cast<std::uint64_t>(height) <= maxPixels_ / static_cast<std::uint64_t>(width);
    }

    void checkSize(std::int64_t width, std::int64_t height) const {
        if (!fitsLimits(width, height)) failTooLarge(width, height);
    }

    void describe() {
        const AVStream* stream = format_->streams[stream_];
        std::size_t matrixSize = 0;
        const auto* matrix =
            reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize));
        // A display matrix is nine 32-bit values; a shorter one is ignored, and one that
        // axisTurnOf() has no answer for gives the default AxisTurn.
        if (matrix != nullptr && matrixSize >= 9 * sizeof(std::int32_t)) turn_ = axisTurnOf(matrix).value_or(AxisTurn{});
        // The size shown, not the stored one: 1920 x 1080 with a quarter turn is reported as 1080
        // x 1920. Scaling still works at the stored size and the turn follows it.
        info_.width = turn_.swapsSides() ? storedHeight_ : storedWidth_;
        info_.height = turn_.swapsSides() ? storedWidth_ : storedHeight_;
        info_.timeBase = {stream->time_base.num, stream->time_base.den};
        if (info_.timeBase.num <= 0 || info_.timeBase.den <= 0) failNotValid("the video stream has no time base");
        const AVRational rate = av_guess_frame_rate(format_.get(), const_cast<AVStream*>(stream), nullptr);
        if (rate.num > 0 && rate.den > 0) info_.frameRate = {rate.num, rate.den};
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            info_.duration = stream->duration;
            // An end and not a length, because frame times count from the stream's start: a start
            // of 1000 and a duration of 9000 end at 10000.
            declaredEnd_ = (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0) + stream->duration;
        } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
            // The file's length, from its start; a start before zero is a sound codec's delay,
            // which a container such as Matroska counts its length without.
            info_.duration = av_rescale_q(format_->duration, kMicroseconds, stream->time_base);
            // A start of -7000 microseconds with a length of 10 seconds ends at 10 seconds, while
            // a start of 500,000 ends at 10.5.
            const std::int64_t start = format_->start_time != AV_NOPTS_VALUE ? std::max<std::int64_t>(0, format_->start_time) : 0;
            declaredEnd_ = av_rescale_q(start + format_->duration, kMicroseconds, stream->time_base);
        }
        // The container's own count is preferred; the other branch estimates it from length and
        // rate, so 10 seconds at 25 frames a second give 250.
        if (stream->nb_frames > 0)
            info_.frameCount = stream->nb_frames;
        else if (info_.duration > 0 && rate.num > 0 && rate.den > 0)
            info_.frameCount = av_rescale_q(info_.duration, stream->time_base, av_inv_q(rate));
        info_.hasAudio = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    }

    // How long the last frame is shown: until the stream's declared end, else as long as its
    // packet says, else a frame of the declared rate.
    std::int64_t lastDuration(std::int64_t time, std::int64_t given) const {
        // A last frame at or past the declared end would get a zero or negative length, so it
        // falls through to the packet's own. With an end of 10000, a frame at 9960 lasts 40.
        if (declaredEnd_ != kNoTime && declaredEnd_ > time) return declaredEnd_ - time;
        return given > 0 ? given : frameInterval();
    }

    // A frame of the declared rate.
    std::int64_t frameInterval() const {
        // Without a rate, one unit of the time base is the shortest length that still lets time
        // advance.
        if (info_.frameRate.num <= 0) return 1;
        const AVRational tb{static_cast<int>(info_.timeBase.num), static_cast<int>(info_.timeBase.den)};
        const AVRational rate{static_cast<int>(info_.frameRate.num), static_cast<int>(info_.frameRate.den)};
        // At 25 frames a second in units of 1/90000 this is 3600. A rate too fast for the time
        // base, as 5000 a second in milliseconds, rounds to 0 and is raised to 1.
        return std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), tb));
    }

    // Takes a picture first and feeds the decoder only when it asks, because one packet may yield
    // no picture or several. Returns nothing once the decoder has been drained.
    std::optional<MotionFrame> decodeOne() {
        for (;;) {
            checkStop();
            const int receiving = avcodec_receive_frame(decoder_.get(), decoded_.get());
            if (receiving == 0) {
                MotionFrame frame = convert();
                av_frame_unref(decoded_.get());
                ++decodedFrames_;
                return frame;
            }
            if (receiving == AVERROR_EOF) {
                // An end without a single picture is an error, told with the last refusal when
                // packets were refused; after at least one picture it is the normal end.
                if (decodedFrames_ == 0) failNotValid(rejected_ != 0 ? lastRejection_ : "the video stream holds no frame");
                return std::nullopt;
            }
            if (receiving != AVERROR(EAGAIN)) failNotValid("decoding", receiving);
            feedDecoder();
        }
    }

    // Returns after handing over one packet of the chosen stream, or after announcing the end;
    // packets of other streams and refused ones are skipped on the way.
    void feedDecoder() {
        for (;;) {
            const int reading = av_read_frame(format_.get(), packet_.get());
            checkStop();
            if (reading == AVERROR_EOF) {
                // A failed read can reach this point looking like an ordinary end. The I/O context
                // keeps the error, so a file that broke off is not taken for a complete one.
                if (format_->pb != nullptr && format_->pb->error < 0) failNotValid("reading", format_->pb->error);
                // A null packet starts draining: the pictures the decoder still holds back for
                // reordering come out, and then AVERROR_EOF.
                avcodec_send_packet(decoder_.get(), nullptr);
                return;
            }
            if (reading < 0) failNotValid("reading", reading);
            if (packet_->stream_index != stream_) {
                av_packet_unref(packet_.get());
                continue;
            }
            const int sending = avcodec_send_packet(decoder_.get(), packet_.get());
            av_packet_unref(packet_.get());
            // A packet the decoder refuses is damage it cannot draw over: counted, and the
            // stream read on, as a player does.
            if (sending < 0 && sending != AVERROR(EAGAIN)) {
                ++rejected_;
                ++concealed_;
                lastRejection_ = "decoding: " + avErrorText(sending);
                continue;
            }
            return;
        }
    }

    MotionFrame convert() {
        const AVFrame& source = *decoded_;
        // The picture is still shown; only the count tells that the decoder found damage in it.
        if (source.decode_error_flags != 0 || (source.flags & AV_FRAME_FLAG_CORRUPT) != 0) ++concealed_;
        MotionFrame frame;
        frame.picture = scale(source);
        if (!turn_.identity()) frame.picture = applyTurn(frame.picture, turn_, maxPixels_);
        std::int64_t time = source.best_effort_timestamp;
        // After a frame at 100 lasting 40, one without a time gets 140, or 101 if that length is
        // unknown; a first frame gets 0.
        if (time == AV_NOPTS_VALUE) time = lastTime_ == kNoTime ? 0 : lastTime_ + std::max<std::int64_t>(1, lastDuration_);
        // Times of 100, 100 and 90 become 100, 101 and 102. next() subtracts neighbouring times,
        // so without this a duration could be zero or negative.
        if (lastTime_ != kNoTime && time <= lastTime_) time = lastTime_ + 1;
        frame.time = time;
        // Provisional: next() replaces it by the distance to the following frame, and
        // lastDuration() falls back on it for the last one.
        frame.duration = std::max<std::int64_t>(0, source.pkt_duration);
        lastTime_ = time;
        lastDuration_ = frame.duration;
        return frame;
    }

    // The decoded picture in 24 bits at the stored size (a picture whose size changed within
    // the stream is scaled to it), in the colours its range and matrix say.
    platform::Raster scale(const AVFrame& source) {
        const auto format = static_cast<AVPixelFormat>(source.format);
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
        if (descriptor == nullptr || source.width <= 0 || source.height <= 0)
            failNotValid("a frame the decoder gave has no pixels");
        // Pictures with alpha take a detour through RGBA, so that they can be laid over white
        // below; the others are converted straight to RGB.
        const bool alpha = (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
        const AVPixelFormat target = alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
        prepareScaler(source, format, target, descriptor);
        platform::Raster picture = alpha ? rgba::newRgbaRaster(kKind, storedWidth_, storedHeight_, maxPixels_)
                                         : rgba::newRgbRaster(kKind, storedWidth_, storedHeight_, maxPixels_);
        // The raster lent to libswscale as a frame of its own, which it converts into on several
        // threads; the reference frees nothing.
        FrameHandle into(av_frame_alloc());
        if (!into) throw std::bad_alloc();
        // Without a buffer reference libswscale would take the frame for an empty one and allocate
        // its own pixels, leaving the raster unfilled.
        into->buf[0] = av_buffer_create(
            picture.scanLine(0), picture.stride() * static_cast<std::size_t>(storedHeight_), [](void*, std::uint8_t*) {}, nullptr,
            0);
        if (into->buf[0] == nullptr) throw std::bad_alloc();
        into->data[0] = picture.scanLine(0);
        into->linesize[0] = static_cast<int>(picture.stride());
        into->width = storedWidth_;
        into->height = storedHeight_;
        into->format = target;
        const int scaling = sws_scale_frame(scaler_.get(), into.get(), &source);
        if (scaling < 0) failNotValid("converting a frame to RGB", scaling);
        if (!alpha) return picture;
        platform::Raster flat = rgba::newRgbRaster(kKind, storedWidth_, storedHeight_, maxPixels_);
        for (int y = 0; y < storedHeight_; ++y)
            rgba::overWhite(picture.constScanLine(y), static_cast<std::size_t>(storedWidth_), flat.scanLine(y));
        return flat;
    }

    // A converter for the frame's size, format and colours, made again when one of them changes.
    void prepareScaler(const AVFrame& source, AVPixelFormat format, AVPixelFormat target, const AVPixFmtDescriptor* descriptor) {
        const ScalerKey key{source.width, source.height, format, rawCode(source.colorspace), rawCode(source.color_range)};
        // The target format is not part of the key because it follows from the source format,
        // through its alpha flag.
        if (scaler_ && key == scalerKey_) return;
        scaler_.reset(sws_alloc_context());
        if (!scaler_) throw std::bad_alloc();
        SwsContext* scaler = scaler_.get();
        av_opt_set_int(scaler, "srcw", source.width, 0);
        av_opt_set_int(scaler, "srch", source.height, 0);
        av_opt_set_int(scaler, "src_format", format, 0);
        av_opt_set_int(scaler, "dstw", storedWidth_, 0);
        av_opt_set_int(scaler, "dsth", storedHeight_, 0);
        av_opt_set_int(scaler, "dst_format", target, 0);
        av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
        av_opt_set_int(scaler, "threads", 0, 0);  // one a processor
        if (sws_init_context(scaler, nullptr, nullptr) < 0) {
            // Dropped because scalerKey_ still describes the previous converter: a later frame
            // matching that key would otherwise be given this unusable one.
            scaler_.reset();
            failNotValid(std::string("no conversion from ") + descriptor->name + " to RGB");
        }
        // RGB sources have no luma and chroma to convert, so a matrix and range are set only for
        // the others.
        if ((descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
            // libswscale takes its usual matrix for a code it does not know.
            const int matrix = key.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : key.colorspace;
            // A range the file leaves unspecified counts as limited.
            const bool fullRange = key.range == AVCOL_RANGE_JPEG;
            // The output is full range, with brightness unchanged at 0 and contrast and saturation
            // at 1.0, which is 65536 in 16.16 fixed point.
            sws_setColorspaceDetails(scaler, sws_getCoefficients(matrix), fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT),
                                     1, 0, 1 << 16, 1 << 16);
        }
        scalerKey_ = key;
    }

    struct ScalerKey {
        int width = 0, height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
        int colorspace = AVCOL_SPC_UNSPECIFIED;
        int range = AVCOL_RANGE_UNSPECIFIED;
        bool operator==(const ScalerKey&) const = default;
    };

    // Zero and negative values can be real times, so the lowest value marks an unset one.
    static constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

    struct Oversized {
        int index, width, height;
    };

    // The largest width times height; the decoder is given it only when it fits a signed 64-bit
    // value, as a larger one would turn negative.
    std::uint64_t maxPixels_;
    std::vector<Oversized> oversized_;
    // The order of these members matters: they are destroyed in reverse, so format_ closes while
    // io_ still exists, and io_ goes before the memory_ it points to.
    MemoryInput memory_;
    AvioHandle io_;
    FormatInputHandle format_;
    CodecHandle decoder_;
    ScalerHandle scaler_;
    ScalerKey scalerKey_;
    PacketHandle packet_;
    FrameHandle decoded_;
    int stream_ = -1;
    int storedWidth_ = 0;
    int storedHeight_ = 0;
    AxisTurn turn_;
    MotionInfo info_;
    // The frame decoded ahead by next(); empty before the first call and after the end.
    std::optional<MotionFrame> held_;
    std::int64_t lastTime_ = kNoTime;
    std::int64_t declaredEnd_ = kNoTime;  // in the stream's time base
    std::int64_t lastDuration_ = 0;
    std::int64_t decodedFrames_ = 0;
    // Damaged pictures and refused packets together; rejected_ counts the packets alone.
    std::int64_t concealed_ = 0;
    std::int64_t rejected_ = 0;
    std::string lastRejection_;
};

}  // namespace

// The empty Bytes is not read, as openContainer() looks at it only for input in memory.
std::unique_ptr<FrameSource> openVideoSource(const std::string& path, std::uint64_t maxPixels) {
    return std::make_unique<VideoSource>(path, Bytes{}, false, maxPixels);
}

std::unique_ptr<FrameSource> openVideoBytes(Bytes bytes, std::uint64_t maxPixels) {
    return std::make_unique<VideoSource>(std::string(), bytes, true, maxPixels);
}

}  // namespace formats::video
