/*
 * Steps through a header from SOI to the end of the SOS segment, using each segment's length to
 * jump to the next, and notes on the way where the frame header keeps its height. Bounds are
 * checked before bytes are read, so a file cut short gives nullopt.
 */
#include "formats/jpeg/bands/marker_walk.h"

namespace formats::jpeg::bands {
namespace {

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kSof0 = 0xC0;
constexpr std::uint8_t kSof1 = 0xC1;
constexpr std::uint8_t kTem = 0x01;

// 0xC4, 0xC8 and 0xCC lie in this range but are DHT, JPG and DAC, not frames.
bool isStartOfFrame(std::uint8_t code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }
bool standsAlone(std::uint8_t code) { return code == kTem || (code >= 0xD0 && code <= 0xD7); }

}  // namespace

std::optional<HeaderMarkers> walkHeaderMarkers(std::span<const std::uint8_t> file) {
    if (file.size() < 2 || file[0] != 0xFF || file[1] != kSoi) return std::nullopt;
    std::optional<std::size_t> frameHeightAt;
    std::size_t at = 2;
    for (;;) {
        if (at >= file.size() || file[at] != 0xFF) return std::nullopt;
        while (at < file.size() && file[at] == 0xFF) ++at;  // fill bytes, then the marker's code
        if (at >= file.size()) return std::nullopt;
        const std::uint8_t code = file[at];
        const std::size_t marker = at - 1;
        ++at;
        if (code == 0x00 || code == kSoi || code == kEoi) return std::nullopt;
        if (standsAlone(code)) continue;
        if (file.size() - at < 2) return std::nullopt;
        // The length counts its own two bytes, so adding it to their offset lands just past the
        // segment.
        const std::size_t length = static_cast<std::size_t>(file[at]) << 8 | file[at + 1];
        if (length < 2 || length > file.size() - at) return std::nullopt;
        if (isStartOfFrame(code)) {
            // Precision, then the height: the frame header is at least 8 bytes long.
            if ((code != kSof0 && code != kSof1) || frameHeightAt || length < 8) return std::nullopt;
            // The height follows 0xFF, the code, two length bytes and the precision: 1 + 1 + 2 + 1
            // = 5.
            frameHeightAt = marker + 5;
        }
        at += length;
        if (code == kSos) {
            if (!frameHeightAt) return std::nullopt;
            return HeaderMarkers{*frameHeightAt, at};
        }
    }
}

}  // namespace formats::jpeg::bands
