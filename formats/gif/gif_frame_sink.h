#pragma once

#include <memory>
#include <string>

#include "formats/entry/format_entry.h"
#include "formats/entry/motion.h"

namespace formats::gif {

// The shortest delay written, in hundredths: a shorter one is shown for 10 (shownDelay).
inline constexpr int kShortestWrittenDelay = 2;

// Writes an animated GIF with giflib, frame by frame, every frame drawn over the one
// before (disposal: keep) in the smallest rectangle holding what changed; while the frames
// are exact, the pixels of that rectangle that did not change are written as one index no
// changed pixel of the frame uses (when there is one), made transparent for that frame, so
// they come in long runs that cost little.
//
// Colours: as long as all frames so far hold at most 256 colours, the frames' pixels are
// indices into the file's one global table, which holds exactly those colours (in the
// order they first appear, the unused rest black), so every pixel is exact. The frame
// that brings the 257th colour, and every frame after it, gets a local table of its own
// made by giflib's median-cut quantizer (GifQuantizeBuffer) for its changed rectangle,
// each entry then set to the mean of the pixels it stands for (the quantizer keeps 5 bits
// a channel), without dithering.
// The global table is known only at the end but comes first in the file, so the frames
// wait in an unnamed temporary file (the system's, removed when closed) and the file is
// written whole by finish(): memory does not grow with the frames.
//
// Delays: each frame ends at its time plus its duration from the first frame's time,
// rounded to hundredths, so the remainders carry and the total length stays; a delay is
// at least kShortestWrittenDelay and at most 65535 (the rest carried on). Loops: a loop
// count of 1 writes no looping extension, 0 writes "for ever", n the n - 1 repetitions
// after the first showing (at most 65535).
//
// Fails with "GIF image cannot be written (<why>)": sides outside 1 to 65535 (at
// opening), a frame of another size, giflib's words or the system's text.
std::unique_ptr<FrameSink> openGifSink(const ByteSink& out, const MotionInfo& info);
// The same into a file, through platform::FileReplacement: nothing is left of it unless
// finish() ends it.
std::unique_ptr<FrameSink> openGifSink(const std::string& path, const MotionInfo& info);

}  // namespace formats::gif
