#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/raster.h"

namespace cli {

enum class OutputFormat { Jpeg, Ppm, Bmp };

// The format an output name asks for by its extension (any letter case), or throws
// UsageError for another extension.
OutputFormat outputFormatOf(const std::string& name);

// The file's bytes for a result picture.
std::vector<std::uint8_t> encodeOutput(const platform::Raster& result, OutputFormat format, int quality);

// Binary P6: "P6\n<width> <height>\n255\n" and red, green, blue bytes, rows top to bottom.
std::vector<std::uint8_t> encodePpm(const platform::Raster& result);

}  // namespace cli
