#pragma once

#include <string>

#include "formats/entry/format_entry.h"

namespace cli {

// A format the batch tool writes: an entry of the format table that has a writer of
// stills, of moving pictures (motionWriter), or both.
using OutputFormat = const formats::FormatEntry*;

// The format an output name asks for by its extension (any letter case), or throws
// UsageError for another extension.
OutputFormat outputFormatOf(const std::string& name);

// The format a name of --format gives (jpg, jpeg, png, ppm, bmp, and the moving formats'
// extensions: mp4, mkv, gif, ...), or nullptr. A name written both ways is the still writer's entry.
OutputFormat outputFormatNamed(const std::string& format);

// JPEG: what a result is written as when nothing else is asked for.
OutputFormat defaultOutputFormat();

// The extension --out-dir gives a file of the format, without the full stop: a still
// writer's first name, else the format's first extension.
std::string extensionOf(OutputFormat format);

// Whether the format writes moving pictures, and whether it writes stills.
bool writesMotion(OutputFormat format);
bool writesStills(OutputFormat format);

// The lower-case extension of a name (after the last full stop of its last part), or "".
std::string lowerCaseExtension(const std::string& name);

}  // namespace cli
