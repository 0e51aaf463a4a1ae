/*
 * Decides which format a result is written in and produces its bytes. A file name is reduced to a
 * lower-case extension and mapped to an OutputFormat, which then selects the encoder. PPM is built
 * here; the other encoders live in formats.
 */
#include "cli/output_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "cli/options.h"
#include "formats/jpeg/jpeg_encoder.h"
#include "formats/bmp/bmp_writer.h"
#include "formats/png/png_writer.h"

namespace cli {

OutputFormat outputFormatOf(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    std::string extension;
    // A dot before the last slash belongs to a folder: "out.v2/result" has no extension and is
    // refused.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Must filter first, because outputFormatNamed() would turn "gif" into JPEG.
    if (extension == "jpg" || extension == "jpeg" || extension == "png" || extension == "ppm" || extension == "bmp")
        return outputFormatNamed(extension);
    throw UsageError("cannot tell the output format of '" + name + "' (use .jpg, .jpeg, .png, .ppm or .bmp, or --format)");
}

// Any name not listed means JPEG, so callers must have checked it already.
OutputFormat outputFormatNamed(const std::string& format) {
    if (format == "png") return OutputFormat::Png;
    if (format == "ppm") return OutputFormat::Ppm;
    if (format == "bmp") return OutputFormat::Bmp;
    return OutputFormat::Jpeg;
}

const char* extensionOf(OutputFormat format) {
    switch (format) {
    case OutputFormat::Jpeg: return "jpg";
    case OutputFormat::Png: return "png";
    case OutputFormat::Ppm: return "ppm";
    case OutputFormat::Bmp: return "bmp";
    }
    return "jpg";
}

std::vector<std::uint8_t> encodePpm(const platform::Raster& result) {
    const std::string header = "P6\n" + std::to_string(result.width()) + " " + std::to_string(result.height()) + "\n255\n";
    // Widened before multiplying, so a large picture does not overflow int.
    const std::size_t rowBytes = static_cast<std::size_t>(result.width()) * 3;
    // A 2 by 2 picture takes 11 header bytes and two rows of 6, 23 in all, without padding between
    // rows.
    std::vector<std::uint8_t> bytes(header.size() + rowBytes * static_cast<std::size_t>(result.height()));
    std::memcpy(bytes.data(), header.data(), header.size());
    std::uint8_t* out = bytes.data() + header.size();
    for (int y = 0; y < result.height(); ++y, out += rowBytes) result.readRowRgb(y, 0, result.width(), out);
    return bytes;
}

// The quality affects JPEG alone.
std::vector<std::uint8_t> encodeOutput(const platform::Raster& result, OutputFormat format, int quality) {
    switch (format) {
    case OutputFormat::Jpeg: return formats::jpeg::encodeJpeg(result, quality);
    case OutputFormat::Png: return formats::png::encodePng(result);
    case OutputFormat::Ppm: return encodePpm(result);
    case OutputFormat::Bmp: return formats::bmp::encodeBmp24(result);
    }
    return {};
}

}  // namespace cli
