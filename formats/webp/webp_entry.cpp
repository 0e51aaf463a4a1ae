#include "formats/webp/webp_entry.h"

#include <array>

#include "formats/entry/motion.h"
#include "formats/webp/webp_frame_sink.h"
#include "formats/webp/webp_frame_source.h"
#include "formats/webp/webp_reader.h"

namespace formats::webp {
namespace {

constexpr std::array kExtensions{Extension{"webp", ""}};

// 32-bit rows for alpha, and libwebp's own for a lossless file.
constexpr Reader kReader{looksLikeWebp,
                         [](Bytes bytes) -> std::optional<rgba::DeclaredSize> { return readWebpSize(bytes); },
                         PictureKind::Raster,
                         [](Bytes bytes) { return decodeWebp(bytes); },
                         {3, 8, true}};

// A WebP of one frame stays a still; one of more moves.
constexpr MotionReader kMotionReader{looksLikeWebp, [](const std::string& path) { return openWebpFrames(path); },
                                     [](const std::string& path) { return webpMoves(path); }};

constexpr MotionWriter kMotionWriter{
    [](const std::string& path, const MotionInfo& info, const MotionOptions&) { return openWebpSink(path, info); }};

}  // namespace

const FormatEntry kWebpEntry{"WebP", kExtensions, false, &kReader, nullptr, &kMotionReader, &kMotionWriter};

}  // namespace formats::webp
