/*
 * Describes metafiles as a format through one constant entry: a quick test of leading bytes
 * recognises them, and opening the whole file gives their size.
 */
#include "formats/metafile/metafile_entry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "formats/metafile/metafile.h"

namespace formats::metafile {
namespace {

bool looksLikeMetafile(Bytes bytes) {
    // The length is tested first, so short input never reaches memcmp, which also compares the
    // zero bytes where a string comparison would stop.
    const auto at = [&](std::size_t offset, const char* magic) {
        return bytes.size() >= offset + 4 && std::memcmp(bytes.data() + offset, magic, 4) == 0;
    };
    return at(0, "\xD7\xCD\xC6\x9A") || (at(0, "\x01\x00\x00\x00") && at(40, " EMF"));
}

// The nominal size in pixels, from the headers the metafile checks when opened.
std::optional<rgba::DeclaredSize> nominalSize(Bytes bytes) {
    const Metafile metafile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    // Negative sizes become 0 before the unsigned cast, which would turn -1 into 2^64 - 1.
    return rgba::DeclaredSize{static_cast<std::uint64_t>(std::max(metafile.info().widthPixels, 0)),
                              static_cast<std::uint64_t>(std::max(metafile.info().heightPixels, 0))};
}

constexpr std::array kExtensions{Extension{"wmf", "Metafiles"}, Extension{"emf", "Enhanced Metafiles"}};
constexpr Reader kReader{looksLikeMetafile, nominalSize, PictureKind::Metafile, nullptr, {0, 4, false}};  // the player's images

}  // namespace

const FormatEntry kMetafileEntry{"Metafile", kExtensions, true, &kReader, nullptr};

}  // namespace formats::metafile
