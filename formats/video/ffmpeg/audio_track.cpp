/*
 * Carries the sound of an input file into an output being muxed, copying packets where the
 * container can hold them and encoding them again where it cannot. The constructor adds an output
 * stream for each audio stream, so it has to run before the output's header is written. writeUntil
 * then moves packets up to a given time; finish moves the rest and drains the codecs, before the
 * trailer. A re-encoded packet passes through decoder, resampler, sample queue and encoder. One
 * packet read ahead waits in held_, and holding_ tells whether it is still to be written.
 */
#include "formats/video/ffmpeg/audio_track.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <string_view>

#include "formats/entry/motion.h"
#include "formats/video/ffmpeg/av_failure.h"
#include "formats/video/ffmpeg/av_handles.h"
#include "formats/video/ffmpeg/stop_flag.h"
#include "platform/error.h"

namespace formats::video {
namespace {

// FFmpeg asks this during blocking input calls; a non-zero answer makes them give up with an
// error, which readPacket reports as Interrupted.
int interruptRequested(void*) { return videoStopRequested() ? 1 : 0; }

[[noreturn]] void failSound(const std::string& what, int code) {
    // A requested stop is reported ahead of the library's error, whichever step noticed it.
    if (videoStopRequested()) throw platform::Error("Interrupted");
    throw platform::Error("Video encoding failed (" + what + ": " + avErrorText(code) + ")");
}

struct FifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

// The codec a container's sound is usually in, for a stream it cannot hold as it is.
const AVCodec* usualEncoder(const AVOutputFormat* format) {
    if (std::string_view(format->name) == "webm") {
        if (const AVCodec* opus = avcodec_find_encoder_by_name("libopus")) return opus;
        return avcodec_find_encoder(AV_CODEC_ID_OPUS);
    }
    return avcodec_find_encoder(AV_CODEC_ID_AAC);
}

}  // namespace

// One audio stream's way from input to output. The two streams belong to their format contexts;
// the handles belong to the track and stay empty when it is copied.
struct AudioTracks::Track {
    AVStream* in = nullptr;
    AVStream* out = nullptr;
    bool copied = true;
    // Re-encoding only:
    CodecHandle decoder;
    CodecHandle encoder;
    ResamplerHandle resampler;
    std::unique_ptr<AVAudioFifo, FifoFree> fifo;
    FrameHandle decoded;
    FrameHandle chunk;
    PacketHandle encoded;
    std::int64_t nextPts = AV_NOPTS_VALUE;  // in 1 / the encoder's sample rate
};

AudioTracks::AudioTracks(const std::string& path, AVFormatContext* output, std::vector<std::string>& notes) : output_(output) {
    input_ = avformat_alloc_context();
    if (input_ == nullptr) throw std::bad_alloc();
    // Set before opening, so that a stop also ends the opening and the probing.
    input_->interrupt_callback = {interruptRequested, nullptr};
    const int opening = avformat_open_input(&input_, path.c_str(), nullptr, nullptr);
    if (opening < 0) failNotValid(avErrorText(opening));
    const int finding = avformat_find_stream_info(input_, nullptr);
    if (finding < 0) failNotValid(avErrorText(finding));
    held_ = av_packet_alloc();
    if (held_ == nullptr) throw std::bad_alloc();
    // One slot for each input stream, in the numbering packets use. A slot left null marks a
    // stream that is not sound, whose packets readPacket drops.
    tracks_.resize(input_->nb_streams);
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        AVStream* in = input_->streams[i];
        if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        auto track = std::make_unique<Track>();
        track->in = in;
        track->out = avformat_new_stream(output_, nullptr);
        if (track->out == nullptr) throw std::bad_alloc();
        // Only a plain yes counts: 0 means the container cannot hold the codec, a negative answer
        // that it cannot tell, and both lead to encoding again.
        track->copied = avformat_query_codec(output_->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1;
        if (track->copied) {
            const int copying = avcodec_parameters_copy(track->out->codecpar, in->codecpar);
            if (copying < 0) failSound("copying the sound", copying);
            // The tag belongs to the input's container and may not suit the output's; 0 lets the
            // muxer choose its own.
            track->out->codecpar->codec_tag = 0;
            track->out->time_base = in->time_base;
        } else {
            const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
            const AVCodec* encoder = usualEncoder(output_->oformat);
            if (decoder == nullptr)
                failNotValid(std::string("no decoder for its ") + avcodec_get_name(in->codecpar->codec_id) + " sound");
            if (encoder == nullptr) throw platform::Error("No encoder for the sound of " + std::string(output_->oformat->name));
            track->decoder.reset(avcodec_alloc_context3(decoder));
            track->encoder.reset(avcodec_alloc_context3(encoder));
            if (!track->decoder || !track->encoder) throw std::bad_alloc();
            int step = avcodec_parameters_to_context(track->decoder.get(), in->codecpar);
            track->decoder->pkt_timebase = in->time_base;
            if (step >= 0) step = avcodec_open2(track->decoder.get(), decoder, nullptr);
            if (step < 0) failNotValid(std::string(decoder->name), step);
            AVCodecContext& enc = *track->encoder;
            enc.sample_fmt = encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : track->decoder->sample_fmt;
            enc.sample_rate = track->decoder->sample_rate;
            // A rate the encoder lists is kept; otherwise the highest listed is taken, not the
            // nearest. With 48000, 24000 and 16000 listed, 44100 becomes 48000, and so does 22050.
            if (encoder->supported_samplerates != nullptr) {
                int best = encoder->supported_samplerates[0];
                bool listed = false;
                for (const int* rate = encoder->supported_samplerates; *rate != 0; ++rate) {
                    listed = listed || *rate == enc.sample_rate;
                    best = std::max(best, *rate);
                }
                if (!listed) enc.sample_rate = best;
            }
            av_channel_layout_default(&enc.ch_layout, std::max(1, track->decoder->ch_layout.nb_channels));
            enc.time_base = {1, enc.sample_rate};
            // Has to be set before the encoder is opened: such containers keep the codec's headers
            // apart from the packets, and the parameters copied to the stream below carry them.
            if (output_->oformat->flags & AVFMT_GLOBALHEADER) enc.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            step = avcodec_open2(&enc, encoder, nullptr);
            if (step < 0)
                throw platform::Error(std::string(encoder->name) + " cannot encode the sound (" + avErrorText(step) + ")");
            step = avcodec_parameters_from_context(track->out->codecpar, &enc);
            if (step < 0) failSound("encoding the sound", step);
            track->out->time_base = enc.time_base;
            SwrContext* resampler = nullptr;
            step = swr_alloc_set_opts2(&resampler, &enc.ch_layout, enc.sample_fmt, enc.sample_rate, &track->decoder->ch_layout,
                                       track->decoder->sample_fmt, track->decoder->sample_rate, 0, nullptr);
            track->resampler.reset(resampler);
            if (step >= 0) step = swr_init(resampler);
            if (step < 0) failSound("converting the sound", step);
            track->fifo.reset(av_audio_fifo_alloc(enc.sample_fmt, enc.ch_layout.nb_channels, 4096));
            track->decoded.reset(av_frame_alloc());
            track->chunk.reset(av_frame_alloc());
            track->encoded.reset(av_packet_alloc());
            if (!track->fifo || !track->decoded || !track->chunk || !track->encoded) throw std::bad_alloc();
            notes.push_back("The sound (" + std::string(avcodec_get_name(in->codecpar->codec_id)) + ") is encoded again as " +
                            avcodec_get_name(encoder->id) + ": " + output_->oformat->name + " cannot hold it as it is");
        }
        tracks_[i] = std::move(track);
    }
}

AudioTracks::~AudioTracks() {
    av_packet_free(&held_);
    avformat_close_input(&input_);
}

// Reads on to the next sound packet and leaves it in held_, which must hold nothing unwritten.
// Once the input has ended, further calls return false.
bool AudioTracks::readPacket() {
    while (!ended_) {
        const int reading = av_read_frame(input_, held_);
        if (reading == AVERROR_EOF) {
            ended_ = true;
            // A read error can show up as the end of the file, so the I/O context is asked before
            // the end is believed.
            if (input_->pb != nullptr && input_->pb->error < 0) failNotValid("reading the sound", input_->pb->error);
            return false;
        }
        if (reading < 0) {
            if (videoStopRequested()) throw platform::Error("Interrupted");
            failNotValid("reading the sound", reading);
        }
        if (tracks_[held_->stream_index] != nullptr) {
            holding_ = true;
            return true;
        }
        av_packet_unref(held_);
    }
    return false;
}

// Writes packets in file order while they start no later than the time. The first one past it
// stays in held_ for the next call: with the time at 1 s, a packet at 1.00 s is written and one at
// 1.02 s waits. A packet without a timestamp is written at once.
void AudioTracks::writeUntil(std::int64_t time, AVRational timeBase) {
    for (;;) {
        if (!holding_ && !readPacket()) return;
        const Track& track = *tracks_[held_->stream_index];
        if (held_->pts != AV_NOPTS_VALUE && av_compare_ts(held_->pts, track.in->time_base, time, timeBase) > 0) return;
        writeHeld();
    }
}

void AudioTracks::writeHeld() {
    holding_ = false;
    writePacket(*tracks_[held_->stream_index], held_);
    // The muxer has already emptied a copied packet, and this does nothing; a re-encoded one still
    // holds its data here.
    av_packet_unref(held_);
}

namespace {

// Writes out whatever the encoder has ready, possibly nothing. EAGAIN means it wants more samples
// and EOF that it is fully drained; both are normal ends.
void writeEncoded(AVFormatContext* output, AVCodecContext& encoder, AVStream* out, AVPacket* packet) {
    for (;;) {
        const int receiving = avcodec_receive_packet(&encoder, packet);
        if (receiving == AVERROR(EAGAIN) || receiving == AVERROR_EOF) return;
        if (receiving < 0) failSound("encoding the sound", receiving);
        packet->stream_index = out->index;
        av_packet_rescale_ts(packet, encoder.time_base, out->time_base);
        const int writing = av_interleaved_write_frame(output, packet);
        if (writing < 0) failSound("writing the sound", writing);
    }
}

// Sends the samples waiting in the queue in frames of the encoder's size (all of them at the end).
void encodeQueued(AVFormatContext* output, AVCodecContext& encoder, AVAudioFifo* fifo, AVFrame* chunk, AVPacket* packet,
                  AVStream* out, std::int64_t& nextPts, bool all) {
    const int frameSize = encoder.frame_size > 0 ? encoder.frame_size : 1024;
    // With frames of 1024 and 2500 samples queued, two frames go out and 452 samples wait for
    // more; with all set, those go too, as a last short frame.
    while (av_audio_fifo_size(fifo) >= frameSize || (all && av_audio_fifo_size(fifo) > 0)) {
        av_frame_unref(chunk);
        chunk->nb_samples = std::min(frameSize, av_audio_fifo_size(fifo));
        chunk->format = encoder.sample_fmt;
        chunk->sample_rate = encoder.sample_rate;
        int step = av_channel_layout_copy(&chunk->ch_layout, &encoder.ch_layout);
        if (step >= 0) step = av_frame_get_buffer(chunk, 0);
        if (step < 0) failSound("encoding the sound", step);
        av_audio_fifo_read(fifo, reinterpret_cast<void**>(chunk->data), chunk->nb_samples);
        chunk->pts = nextPts;
        nextPts += chunk->nb_samples;
        step = avcodec_send_frame(&encoder, chunk);
        if (step < 0) failSound("encoding the sound", step);
        // Emptied after each frame, so that the encoder has room to accept the next.
        writeEncoded(output, encoder, out, packet);
    }
}

// Converts samples (or, with none, what the resampler still holds) into the queue.
void queueConverted(SwrContext* resampler, AVAudioFifo* fifo, const AVCodecContext& encoder, const std::uint8_t** samples,
                    int count) {
    // An upper bound that also counts what the resampler holds back, so one conversion call has
    // room for everything.
    const int room = swr_get_out_samples(resampler, count);
    if (room <= 0) return;
    std::uint8_t** converted = nullptr;
    int step =
        av_samples_alloc_array_and_samples(&converted, nullptr, encoder.ch_layout.nb_channels, room, encoder.sample_fmt, 0);
    if (step < 0) failSound("converting the sound", step);
    const int made = swr_convert(resampler, converted, room, samples, count);
    if (made > 0) step = av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted), made);
    // The samples are one block starting at converted[0], apart from the array of channel
    // pointers, so both are freed, and before the checks below can throw.
    av_freep(&converted[0]);
    av_freep(&converted);
    if (made < 0) failSound("converting the sound", made);
    if (step < 0) failSound("converting the sound", step);
}

}  // namespace

void AudioTracks::writePacket(Track& track, AVPacket* packet) {
    if (track.copied) {
        av_packet_rescale_ts(packet, track.in->time_base, track.out->time_base);
        packet->stream_index = track.out->index;
        packet->pos = -1;
        const int writing = av_interleaved_write_frame(output_, packet);
        if (writing < 0) failSound("writing the sound", writing);
        return;
    }
    AVCodecContext& encoder = *track.encoder;
    const int sending = avcodec_send_packet(track.decoder.get(), packet);
    // A damaged sound packet is left out, as a player leaves it.
    if (sending < 0 && packet != nullptr) return;
    for (;;) {
        const int receiving = avcodec_receive_frame(track.decoder.get(), track.decoded.get());
        if (receiving == AVERROR(EAGAIN) || receiving == AVERROR_EOF) break;
        if (receiving < 0) failSound("decoding the sound", receiving);
        // Only the first frame's timestamp is used; later times come from counting samples. A
        // first frame at 0.5 s, with an encoder at 48000 Hz and a padding of 1024, starts at 24000
        // + 1024 = 25024.
        AVFrame& frame = *track.decoded;
        // The encoder's first packet comes its padding before the first samples; starting that
        // much later keeps the sound from beginning before the pictures, which a container
        // that cannot hold negative times would make up for by moving the pictures.
        if (track.nextPts == AV_NOPTS_VALUE)
            track.nextPts = encoder.initial_padding +
                            (frame.best_effort_timestamp == AV_NOPTS_VALUE
                                 ? 0
                                 : av_rescale_q(frame.best_effort_timestamp, track.in->time_base, encoder.time_base));
        queueConverted(track.resampler.get(), track.fifo.get(), encoder, const_cast<const std::uint8_t**>(frame.extended_data),
                       frame.nb_samples);
        av_frame_unref(&frame);
        encodeQueued(output_, encoder, track.fifo.get(), track.chunk.get(), track.encoded.get(), track.out, track.nextPts, false);
    }
}

// Called once, as a drained encoder takes no more frames. The stages are emptied in the order
// samples pass through them, since each can still release samples the next one needs. Copied
// tracks hold nothing back here.
void AudioTracks::finish() {
    while (holding_ || readPacket()) writeHeld();
    for (const auto& track : tracks_) {
        if (track == nullptr || track->copied) continue;
        writePacket(*track, nullptr);
        // The decoder gave no frame at all, so there is no start time to count from.
        if (track->nextPts == AV_NOPTS_VALUE) track->nextPts = 0;
        queueConverted(track->resampler.get(), track->fifo.get(), *track->encoder, nullptr, 0);
        encodeQueued(output_, *track->encoder, track->fifo.get(), track->chunk.get(), track->encoded.get(), track->out,
                     track->nextPts, true);
        const int flushing = avcodec_send_frame(track->encoder.get(), nullptr);
        if (flushing < 0) failSound("encoding the sound", flushing);
        writeEncoded(output_, *track->encoder, track->out, track->encoded.get());
    }
}

}  // namespace formats::video
