#pragma once

// Videos written frame by frame through FFmpeg's libraries.

#include <memory>
#include <string>

#include "formats/entry/motion.h"

namespace formats::video {

// The containers written, by FFmpeg's muxer names.
enum class Container { Mp4, QuickTime, Matroska, WebM };

// Opens `path` for a video of `info`'s size, time base and frame rate, in `container`, with
// options.videoCodec (libx264, or libvpx-vp9 for WebM, when empty) in the pixel format the
// encoder keeps closest to 24-bit RGB; crf and preset are given to the encoder where it knows
// them, and a note says so where it does not. With options.audio, the sound streams of
// options.audioFrom are copied as they are when the container holds their codec, and
// re-encoded to its usual one (AAC, Opus for WebM) when it does not; subtitles and data are
// left out. Frames are written with their times; the last one's duration ends the file.
//
// Everything that can fail before a frame is written fails here: "Unknown video encoder
// <name>", "<container> cannot hold <codec> video", "<encoder> cannot encode W x H pixels
// (<its words>)", a sound file that cannot be read ("Video file is not valid (<why>)") and a
// path that cannot be written ("Cannot write <path> (<why>)"). write() and finish() fail with
// "Cannot write <path> (<why>)", "Video encoding failed (<why>)" or "Interrupted".
std::unique_ptr<FrameSink> openVideoSink(const std::string& path, Container container, const MotionInfo& info,
                                         const MotionOptions& options);

}  // namespace formats::video
