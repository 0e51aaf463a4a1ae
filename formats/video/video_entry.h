#pragma once

#include "formats/entry/format_entry.h"

namespace formats::video {

// Video containers: read by FFmpeg's demuxers and decoders, the first four also written.
extern const FormatEntry kMp4Entry;
extern const FormatEntry kQuickTimeEntry;
extern const FormatEntry kMatroskaEntry;
extern const FormatEntry kWebmEntry;
extern const FormatEntry kAviEntry;
// Animated PNG: read only when it has more than one frame (a still PNG stays the PNG entry's).
extern const FormatEntry kApngEntry;
// Any other container the installed demuxers know (MPEG-TS, FLV, Ogg, ...), read only.
extern const FormatEntry kOtherVideoEntry;

}  // namespace formats::video
