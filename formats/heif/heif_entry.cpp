#include "formats/heif/heif_entry.h"

#include <array>

#include "formats/heif/heif_reader.h"

namespace formats::heif {
namespace {

constexpr std::array kExtensions{Extension{"heic", ""}, Extension{"heif", ""}, Extension{"avif", ""}};

// libheif's planes while it decodes.
constexpr Reader kReader{looksLikeHeif,
                         [](Bytes bytes) -> std::optional<rgba::DeclaredSize> { return readHeifSize(bytes); },
                         PictureKind::Raster,
                         [](Bytes bytes) { return decodeHeif(bytes); },
                         {3, 12, true}};

}  // namespace

const FormatEntry kHeifEntry{"HEIF", kExtensions, false, &kReader, nullptr};

}  // namespace formats::heif
