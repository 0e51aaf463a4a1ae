#include "formats/heif/heif_entry.h"

#include <array>

#include "formats/heif/heif_module.h"
#include "formats/heif/heif_signature.h"

namespace formats::heif {
namespace {

constexpr std::array kExtensions{Extension{"heic", ""}, Extension{"heif", ""}, Extension{"avif", ""}};

// Sizing and decoding go through the module, loaded by the first HEIF file met; telling the
// format needs only the bytes. libheif's planes while it decodes.
constexpr Reader kReader{looksLikeHeif,
                         [](Bytes bytes) -> std::optional<rgba::DeclaredSize> { return heifModule().readSize(bytes); },
                         PictureKind::Raster,
                         [](Bytes bytes) { return heifModule().decode(bytes, rgba::kNoPixelLimit); },
                         {3, 12, true}};

}  // namespace

const FormatEntry kHeifEntry{"HEIF", kExtensions, false, &kReader, nullptr};

}  // namespace formats::heif
