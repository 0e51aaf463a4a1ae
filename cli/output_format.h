#pragma once

#include <string>

#include "formats/entry/format_entry.h"

namespace cli {

// A format the batch tool writes: an entry of the format table that has a writer.
using OutputFormat = const formats::FormatEntry*;

// The format an output name asks for by its extension (any letter case), or throws
// UsageError for another extension.
OutputFormat outputFormatOf(const std::string& name);

// The format a name of --format gives (jpg, jpeg, png, ppm, bmp), or nullptr.
OutputFormat outputFormatNamed(const std::string& format);

// JPEG: what a result is written as when nothing else is asked for.
OutputFormat defaultOutputFormat();

// The extension --out-dir gives a file of the format, without the full stop.
std::string extensionOf(OutputFormat format);

}  // namespace cli
