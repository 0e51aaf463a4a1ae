/*
 * Recognises video containers by their first bytes, without keeping any state. Most tests compare
 * text at fixed offsets through hasAt(), which answers false for input too short to hold it. The
 * animated PNG test instead walks the file's chunks, reading their big-endian lengths with be32().
 */
#include "formats/video/video_signatures.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace formats::video {
namespace {

bool hasAt(Bytes bytes, std::size_t offset, std::string_view text) {
    return bytes.size() >= offset + text.size() && std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool looksLikeIsoMedia(Bytes bytes) {
    // Bytes 0 to 3 hold the box size, so the type stands at 4 and the major brand at 8.
    if (hasAt(bytes, 4, "ftyp")) {
        // The major brands of still pictures in the same boxes.
        constexpr std::array<std::string_view, 10> kStillBrands{"heic", "heix", "heim", "heis", "hevc",
                                                                "hevx", "mif1", "msf1", "avif", "avis"};
        return std::none_of(kStillBrands.begin(), kStillBrands.end(),
                            [&](std::string_view brand) { return hasAt(bytes, 8, brand); });
    }
    // Older QuickTime files may start without a ftyp box.
    for (const std::string_view atom : {"moov", "mdat", "wide", "free", "skip", "pnot"})
        if (hasAt(bytes, 4, atom)) return true;
    return false;
}

bool looksLikeMatroska(Bytes bytes) { return hasAt(bytes, 0, "\x1A\x45\xDF\xA3"); }

bool looksLikeAvi(Bytes bytes) { return hasAt(bytes, 0, "RIFF") && hasAt(bytes, 8, "AVI "); }

bool looksLikeAnimatedPng(Bytes bytes) {
    if (!hasAt(bytes, 0, "\x89PNG\r\n\x1A\n")) return false;
    // Chunks: length, type, data, CRC; the animation control comes before the first IDAT.
    std::size_t offset = 8;
    while (offset + 8 <= bytes.size()) {
        const std::uint32_t length = be32(bytes.data() + offset);
        if (hasAt(bytes, offset + 4, "IDAT")) return false;
        if (hasAt(bytes, offset + 4, "acTL"))
            return length >= 8 && offset + 12 <= bytes.size() && be32(bytes.data() + offset + 8) > 1;
        if (length > bytes.size()) return false;
        // Length, type and CRC add 12 bytes to the data: a 13-byte IHDR at 8 puts the next chunk
        // at 33.
        offset += 12 + static_cast<std::size_t>(length);
    }
    return false;
}

}  // namespace formats::video
