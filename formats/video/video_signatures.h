#pragma once

// Telling video files, and animated PNGs, from their first bytes, without FFmpeg's libraries
// (the probe that asks them is formats/video/ffmpeg/other_video_probe.h).

#include "formats/entry/format_entry.h"

namespace formats::video {

// ISO base media files (MP4, QuickTime, 3GP): a `ftyp` box first, or an older QuickTime
// file's first atom; HEIF and AVIF stills, which share the box layout, are not claimed.
bool looksLikeIsoMedia(Bytes bytes);
// Matroska and WebM: the EBML header.
bool looksLikeMatroska(Bytes bytes);
// AVI: a RIFF file of form `AVI `.
bool looksLikeAvi(Bytes bytes);
// A PNG whose animation control chunk, before the first pixel data, counts more than one
// frame; a still PNG (no such chunk, or one frame) is not claimed.
bool looksLikeAnimatedPng(Bytes bytes);

}  // namespace formats::video
