#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/raster.h"

namespace cli {

enum class OutputFormat { Jpeg, Png, Ppm, Bmp };

// The format an output name asks for by its extension (any letter case), or throws
// UsageError for another extension.
OutputFormat outputFormatOf(const std::string& name);

// The format --format names (jpg, jpeg, png, ppm, bmp).
OutputFormat outputFormatNamed(const std::string& format);

// The extension --out-dir gives a file of the format, without the full stop.
const char* extensionOf(OutputFormat format);

// The file's bytes for a result picture.
std::vector<std::uint8_t> encodeOutput(const platform::Raster& result, OutputFormat format, int quality);

// Binary P6: "P6\n<width> <height>\n255\n" and red, green, blue bytes, rows top to bottom.
std::vector<std::uint8_t> encodePpm(const platform::Raster& result);

}  // namespace cli
