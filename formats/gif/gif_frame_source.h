#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "formats/entry/motion.h"
#include "formats/rgba/rgba_rows.h"

namespace formats::gif {

// GIF delays are hundredths of a second; a frame source's times are counted in them.
inline constexpr Rational kGifTimeBase{1, 100};

// A delay of 0 or 1 hundredth is shown for 10, as web browsers show it: files made for
// them count on it (a delay of 0 would otherwise show a frame for no time at all), and
// the frames of a source must each last a while for the encoders after it.
int shownDelay(int delay);

// The frames of an animated GIF file, read with giflib, each composed on the canvas the
// screen descriptor declares (the first frame's extent where it declares a side of 0) as
// a viewer shows it: every frame's colours from its own table or the file's, its
// transparent colour showing what lies below, interlaced rows in their order, and the
// disposal of the frame before done first (kept, its rectangle cleared to transparent,
// or the canvas put back as it was before it). The canvas starts transparent, and what
// is transparent reads as white, as in the still reader. A frame's extent beyond the
// canvas is decoded and left out. Times and durations are in hundredths (kGifTimeBase),
// delays as shownDelay gives them; the loop count is the NETSCAPE2.0 extension's
// repetitions plus the first showing (1 without it, 0 for ever).
//
// Opening walks the whole file once without decoding its pixels, for the frame count,
// the length and the loop count, so a file cut short or with a damaged block structure
// is refused at once; frames are then decoded one at a time as they are asked for.
// Failures are the still reader's: "GIF image is not valid (<giflib's words>)" (a file
// cut short, "the file holds no picture", "the picture has no colour table"), "GIF image
// is too large (W x H pixels)" past maxPixels, the system's text when the canvas memory
// cannot be had, or "Cannot open file "%s". %s".
std::unique_ptr<FrameSource> openGifFrames(const std::string& path);
// The same over bytes that outlive the source.
std::unique_ptr<FrameSource> openGifFrames(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels = rgba::kNoPixelLimit);

// Whether a GIF file holds more than one frame; false also when it cannot be read. Only
// the blocks up to the second frame are walked, none decoded.
bool gifMoves(const std::string& path);
bool gifMoves(std::span<const std::uint8_t> bytes);

}  // namespace formats::gif
