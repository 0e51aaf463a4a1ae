/*
 * Checks how entropy-coded data closes: the unused bits of its last byte, the fill bytes and the
 * marker behind them. The EOI test is the general one narrowed to a single code.
 */
#include "formats/jpeg/bands/entropy_end.h"

namespace formats::jpeg::bands {

std::optional<MarkerAt> markerAfter(std::span<const std::uint8_t> file, BitPosition end) {
    std::size_t at = end.byte;
    if (end.bit != 0) {
        if (at >= file.size()) return std::nullopt;
        // With bit 3, five bits are left over and the mask is (1 << 5) - 1 = 0x1F.
        const unsigned padding = (1u << (8 - end.bit)) - 1;
        if ((file[at] & padding) != padding) return std::nullopt;
        at += file[at] == 0xFF ? 2 : 1;  // a data byte 0xFF is followed by its stuffed zero
    }
    if (at >= file.size() || file[at] != 0xFF) return std::nullopt;
    while (at + 1 < file.size() && file[at + 1] == 0xFF) ++at;
    if (at + 1 >= file.size() || file[at + 1] == 0x00) return std::nullopt;
    return MarkerAt{at, file[at + 1]};
}

std::optional<std::size_t> endMarkerAfter(std::span<const std::uint8_t> file, BitPosition end) {
    const std::optional<MarkerAt> marker = markerAfter(file, end);
    if (!marker || marker->code != 0xD9) return std::nullopt;
    return marker->offset;
}

}  // namespace formats::jpeg::bands
