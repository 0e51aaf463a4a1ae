#include "formats/webp/webp_reader.h"

#include <webp/decode.h>

#include <cstring>
#include <string>

#include "formats/webp/webp_animation.h"
#include "platform/error.h"

namespace formats::webp {
namespace {

// libwebp reports a status code without text; these are its codes in words.
std::string statusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OK: return "no error";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    }
    return "status " + std::to_string(static_cast<int>(status));
}

[[noreturn]] void throwNotValid(const std::string& why) { throw platform::Error(rgba::notValid("WebP", why)); }

// Frees what libwebp allocated for the output (nothing with external memory) on every path.
class Config {
public:
    Config() {
        if (!WebPInitDecoderConfig(&config_)) throwNotValid("libwebp version mismatch");
    }
    ~Config() { WebPFreeDecBuffer(&config_.output); }
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;
    WebPDecoderConfig& get() { return config_; }

private:
    WebPDecoderConfig config_{};
};

}  // namespace

bool looksLikeWebp(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

rgba::DeclaredSize readWebpSize(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) throwNotValid("the file is empty");
    WebPBitstreamFeatures features{};
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) throwNotValid(statusText(status));
    return {static_cast<std::uint64_t>(features.width), static_cast<std::uint64_t>(features.height)};
}

platform::Raster decodeWebp(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    // libwebp calls no data an invalid parameter.
    if (bytes.empty()) throwNotValid("the file is empty");
    Config holder;
    WebPDecoderConfig& config = holder.get();
    const VP8StatusCode features = WebPGetFeatures(bytes.data(), bytes.size(), &config.input);
    if (features != VP8_STATUS_OK) throwNotValid(statusText(features));
    if (config.input.has_animation) {
        // An animation read as a still is its first frame.
        AnimationDecoder animation(bytes, maxPixels);
        platform::Raster first;
        int duration = 0;
        if (!animation.next(first, duration)) throwNotValid("the animation holds no frame");
        return first;
    }
    const auto width = static_cast<std::uint64_t>(config.input.width);
    const auto height = static_cast<std::uint64_t>(config.input.height);
    const bool alpha = config.input.has_alpha != 0;

    // The sides are at most 16383 by the format. A lossless picture is decoded into a
    // whole picture of 32-bit pixels of libwebp's own first; a lossy one's alpha into a
    // plane of a byte a pixel; the lossy colour needs only a few rows.
    platform::Raster raster = rgba::newRgbRaster("WebP", width, height, maxPixels);
    const std::uint64_t ownBytes = config.input.format == 1 ? (alpha ? width * height : 0) : width * height * 4;
    const auto working = rgba::reserveLibraryMemory(ownBytes);
    platform::Raster rows = alpha ? rgba::newRgbaRaster("WebP", width, height, maxPixels) : platform::Raster();
    platform::Raster& into = alpha ? rows : raster;

    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = into.bits();
    config.output.u.RGBA.stride = static_cast<int>(into.stride());
    config.output.u.RGBA.size = into.stride() * static_cast<std::size_t>(into.height());
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    if (status != VP8_STATUS_OK) throwNotValid(statusText(status));
    if (alpha)
        for (int y = 0; y < raster.height(); ++y)
            rgba::overWhite(rows.constScanLine(y), static_cast<std::size_t>(width), raster.scanLine(y));
    return raster;
}

}  // namespace formats::webp
