#pragma once

// Videos (and animated PNGs) read frame by frame through FFmpeg's libraries.

#include <cstdint>
#include <memory>
#include <string>

#include "formats/entry/motion.h"
#include "formats/rgba/rgba_rows.h"

namespace formats::video {

// Opens a file: its best video stream, decoded in showing order into 24-bit frames of the
// size shown (the stream's display matrix applied when it turns by quarters or mirrors; alpha
// laid over white). Every frame keeps its time as the file gives it, in the stream's time
// base, and is shown until the next one; the last until the declared end (the stream's, else
// the file's), else as long as its packet says, else a frame of the declared rate. A frame
// without a time follows the one before, and a frame not later than the one before is shown
// one unit after it, so times always rise.
//
// Fails with "Video file is not valid (<why>)", the libraries' words where they have them,
// when the file cannot be opened, holds no video stream its libraries decode, or cannot be read
// to its end (then from next()); with "Video file is too large (W x H pixels)" for a picture
// past maxPixels or the libraries' size limit, before any frame is decoded; with the system's
// text when frame memory cannot be had; with "Interrupted" once requestMotionStop() is called.
std::unique_ptr<FrameSource> openVideoSource(const std::string& path, std::uint64_t maxPixels = rgba::kNoPixelLimit);

// The same for a file held in memory (the bytes must outlive the source).
std::unique_ptr<FrameSource> openVideoBytes(Bytes bytes, std::uint64_t maxPixels = rgba::kNoPixelLimit);

}  // namespace formats::video
