#include "formats/gif/gif_entry.h"

#include <array>

#include "formats/gif/gif_reader.h"

namespace formats::gif {
namespace {

constexpr std::array kExtensions{Extension{"gif", ""}};

constexpr Reader kReader{looksLikeGif,
                         [](Bytes bytes) -> std::optional<rgba::DeclaredSize> { return readGifSize(bytes); },
                         PictureKind::Raster,
                         [](Bytes bytes) { return decodeGif(bytes); },
                         {3, 0, true}};

}  // namespace

const FormatEntry kGifEntry{"GIF", kExtensions, false, &kReader, nullptr};

}  // namespace formats::gif
