/*
 * Ties each FFmpeg object to the call that releases it, through a deleter type and a unique_ptr
 * alias. A handle takes over a raw pointer that an FFmpeg allocator returned and frees it once,
 * also when an exception unwinds. unique_ptr skips the deleter for null, so the deleters read
 * their argument unchecked.
 */
#pragma once

// Owners of FFmpeg's contexts, so every path frees them.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace formats::video {

struct FormatInputFree {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct FormatOutputFree {
    void operator()(AVFormatContext* context) const {
        // avformat_free_context() leaves pb open, so the file is closed first. A muxer with
        // AVFMT_NOFILE does its own output and has no pb to close here.
        if (context->pb != nullptr && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct AvioFree {
    void operator()(AVIOContext* context) const {
        // avio_context_free() does not release the buffer, which must go while the context still
        // points to it.
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct ResamplerFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

using FormatInputHandle = std::unique_ptr<AVFormatContext, FormatInputFree>;
using FormatOutputHandle = std::unique_ptr<AVFormatContext, FormatOutputFree>;
using AvioHandle = std::unique_ptr<AVIOContext, AvioFree>;
using CodecHandle = std::unique_ptr<AVCodecContext, CodecFree>;
using PacketHandle = std::unique_ptr<AVPacket, PacketFree>;
using FrameHandle = std::unique_ptr<AVFrame, FrameFree>;
using ScalerHandle = std::unique_ptr<SwsContext, ScalerFree>;
using ResamplerHandle = std::unique_ptr<SwrContext, ResamplerFree>;

}  // namespace formats::video
