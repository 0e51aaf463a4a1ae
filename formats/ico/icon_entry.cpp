#include "formats/ico/icon_entry.h"

#include <array>
#include <cstring>

namespace formats::ico {
namespace {

bool looksLikeIcon(Bytes bytes) { return bytes.size() >= 4 && std::memcmp(bytes.data(), "\x00\x00\x01\x00", 4) == 0; }

// The image is chosen only at the first drawing: the largest an entry can be.
std::optional<rgba::DeclaredSize> largestIconSize(Bytes) { return rgba::DeclaredSize{256, 256}; }

constexpr std::array kExtensions{Extension{"ico", "Icons"}};
constexpr Reader kReader{looksLikeIcon, largestIconSize, PictureKind::Icon, nullptr, {4, 4, false}};

}  // namespace

const FormatEntry kIconEntry{"Icon", kExtensions, true, &kReader, nullptr};

}  // namespace formats::ico
