#pragma once

// The last, generic video probe: what FFmpeg's demuxers make of a file's first bytes.

#include "formats/entry/format_entry.h"

namespace formats::video {

// Any container FFmpeg's demuxers recognise with confidence, save the still-picture ones
// (JPEG, PNG, GIF, WebP and the like stay stills) and the ISO media, Matroska and AVI
// demuxers, whose files formats/video/video_signatures.h tells.
bool probeOtherVideo(Bytes bytes);

}  // namespace formats::video
