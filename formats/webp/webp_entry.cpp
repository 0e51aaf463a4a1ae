#include "formats/webp/webp_entry.h"

#include <array>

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

}  // namespace

const FormatEntry kWebpEntry{"WebP", kExtensions, false, &kReader, nullptr};

}  // namespace formats::webp
