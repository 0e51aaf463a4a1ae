#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "formats/entry/motion.h"
#include "formats/rgba/rgba_rows.h"

namespace formats::webp {

// WebP frame durations are milliseconds; a frame source's times are counted in them.
inline constexpr Rational kWebpTimeBase{1, 1000};

// The most frames an animation may have: libwebp's demuxer finds each frame by walking
// those before it, so reading n frames costs n * n / 2 steps (65536 frames take seconds;
// a 45-minute animation at 25 frames a second).
inline constexpr unsigned kMaxWebpFrames = 65536;

// A duration of 10 ms or less is shown for 100, as web browsers show it (and a GIF's
// delay of 0 or 1 hundredth: formats/gif/gif_frame_source.h).
int shownDuration(int milliseconds);

// The frames of a WebP file, still or animated, as libwebp's animation decoder composes
// them on the canvas (each frame's blending and disposal; the canvas starts transparent,
// the file's background colour being only a hint), laid over white as in the still
// reader. Times and durations in milliseconds (kWebpTimeBase), durations as
// shownDuration gives them; the loop count is the file's (the times it plays, 0 for
// ever; 1 for a still). The decoder needs the whole file: the path's file is read into
// memory when opened.
//
// Fails with "WebP image is not valid (<why>)" ("not enough data" for a file cut short,
// "the container is not valid", "a frame cannot be decoded", "more than 65536 frames"), "WebP image is too large
// (W x H pixels)" past maxPixels, the system's text when the memory for the canvases
// cannot be had, or "Cannot open file "%s". %s".
std::unique_ptr<FrameSource> openWebpFrames(const std::string& path);
// The same over bytes that outlive the source.
std::unique_ptr<FrameSource> openWebpFrames(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels = rgba::kNoPixelLimit);

// Whether a WebP file holds more than one frame as libwebp's demuxer counts them; false
// also when it cannot be read (a file cut short included). The demuxer walks the chunks
// of the whole file, decoding none.
bool webpMoves(const std::string& path);
bool webpMoves(std::span<const std::uint8_t> bytes);

}  // namespace formats::webp
