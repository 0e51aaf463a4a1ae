// Reads bytes as a baseline JPEG's scan header and walks its entropy-coded data on one
// thread and in seven chunks: the walks must agree (both refused, or the same layout), and
// a layout found must lie inside the file, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/parallel_walk.h"

namespace {

bool before(const formats::jpeg::bands::BitPosition& a, const formats::jpeg::bands::BitPosition& b) {
    return a.byte < b.byte || (a.byte == b.byte && a.bit < b.bit);
}

void checkInside(const formats::jpeg::bands::EntropyLayout& layout, const formats::jpeg::bands::ScanHeader& header,
                 std::size_t size) {
    if (layout.rows.size() != static_cast<std::size_t>(header.mcuRows())) std::abort();
    if (layout.rows[0].position != formats::jpeg::bands::BitPosition{header.dataStart, 0}) std::abort();
    for (std::size_t i = 1; i < layout.rows.size(); ++i)
        if (!before(layout.rows[i - 1].position, layout.rows[i].position)) std::abort();
    if (!before(layout.rows.back().position, layout.end) || layout.end.byte > layout.endMarker || layout.endMarker + 2 > size)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::optional<formats::jpeg::bands::ScanHeader> header = formats::jpeg::bands::readScanHeader(bytes);
    if (!header) return 0;
    if (header->dataStart > size || header->frameHeightAt + 2 > header->dataStart) std::abort();
    const std::optional<formats::jpeg::bands::EntropyLayout> sequential = formats::jpeg::bands::scanEntropy(bytes, *header, 1);
    const std::optional<formats::jpeg::bands::EntropyLayout> chunked =
        formats::jpeg::bands::scanEntropyInChunks(bytes, *header, 7, 7);
    if (sequential != chunked) std::abort();
    if (sequential) checkInside(*sequential, *header, size);
    return 0;
}
