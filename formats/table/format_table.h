#pragma once

// The one list of formats. Adding a format is its folder (with its entry) and one line here
// (format_table.cpp); the window's format list, picture_io's Open and the batch tool's reading,
// memory estimate and writing all follow from the entries.

#include <span>
#include <string_view>

#include "formats/entry/format_entry.h"

namespace formats {

// Every format. The window's Open lists the extensions of the entries it offers in this
// order, and the first bytes of standard input are tried against the readers in it.
std::span<const FormatEntry* const> formatTable();

// The format that reads files of an extension already in lower case, or nullptr.
const FormatEntry* findReader(std::string_view lowerCaseExtension);

// The first format whose signature the bytes begin with, or nullptr.
const FormatEntry* readerForBytes(Bytes bytes);

// The format that writes under a name already in lower case (jpg, jpeg, png, ...), or nullptr.
const FormatEntry* findWriter(std::string_view lowerCaseName);

// Moving pictures (formats/entry/motion.h). The first format whose motion reader claims a
// file's first bytes (kMotionSignatureBytes of them): an animated GIF, WebP or PNG, or a
// video; nullptr for stills and for what no format knows. A last-resort reader (the generic
// video probe, which loads FFmpeg) is asked only when no still reader knows the bytes either.
const FormatEntry* motionReaderForBytes(Bytes firstBytes);

// The format that reads moving pictures of an extension already in lower case, or nullptr.
const FormatEntry* findMotionReader(std::string_view lowerCaseExtension);

// The format that writes moving pictures under a name already in lower case (mp4, mov, mkv,
// webm, gif, webp), its extensions' names, or nullptr.
const FormatEntry* findMotionWriter(std::string_view lowerCaseName);

}  // namespace formats
