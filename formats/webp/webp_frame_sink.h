#pragma once

#include <memory>
#include <string>

#include "formats/entry/format_entry.h"
#include "formats/entry/motion.h"

namespace formats::webp {

// The shortest frame written, in milliseconds: a shorter one is shown for 100 (shownDuration).
inline constexpr int kShortestWrittenDuration = 11;

// Writes an animated WebP with libwebp's animation encoder, lossless (every pixel exact;
// a mosaic's few colours and sharp edges are what lossless coding does best), at
// libwebp's default effort. The encoder finds each frame's changed rectangle itself, and
// makes one frame of a picture given twice in a row, shown for the time of both.
//
// Times: each frame starts at its time from the first frame's time, rounded to
// milliseconds, so the remainders carry and the total length stays; the last ends at its
// time plus its duration; a frame lasts at least kShortestWrittenDuration (the rest
// carried on). The loop count is MotionInfo's (the times it plays, 0 for ever, at most
// 65535). libwebp's encoder keeps the coded frames until the file is assembled at
// finish(), so the coded file is held once in memory (never the frames' pixels).
//
// Fails with "WebP image cannot be written (<why>)": sides outside 1 to 16383 (at
// opening), a frame of another size, or libwebp's error.
std::unique_ptr<FrameSink> openWebpSink(const ByteSink& out, const MotionInfo& info);
// The same into a file, through platform::FileReplacement: nothing is left of it unless
// finish() ends it.
std::unique_ptr<FrameSink> openWebpSink(const std::string& path, const MotionInfo& info);

}  // namespace formats::webp
