#include "cli/memory_estimate.h"

#include <algorithm>
#include <limits>

namespace cli {
namespace {

// Saturating arithmetic: a declared size may be absurd, and its estimate must stay huge, not wrap.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}
std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// What the plan keeps: a cell's tile set, and the tiles scaled to the cell size (256 of
// at most 16 x 16 pixels a set) with the rows a drawing works in.
constexpr std::uint64_t kPlanBytesPerCell = 1;
constexpr std::uint64_t kPlanFixedBytes = 1u << 20;

}  // namespace

std::uint64_t estimatePeakBytes(const formats::FormatEntry& format, std::uint64_t fileBytes,
                                const std::optional<formats::rgba::DeclaredSize>& size, const mosaic::MosaicSettings& settings,
                                const formats::Writer* streamedWriter) {
    if (!size) return times(fileBytes, 2);
    const formats::PixelCost& cost = format.reader->cost;
    const std::uint64_t pixels = times(size->width, size->height);
    const auto scale = static_cast<std::uint64_t>(settings.finalScale);
    const std::uint64_t result = times(times(pixels, scale * scale), 3);
    const auto block = static_cast<std::uint64_t>(std::max(settings.blockSize(), 1));
    const std::uint64_t cells = times(size->width / block + 1, size->height / block + 1);
    std::uint64_t total = fileBytes;
    total = plus(total, times(pixels, cost.kept + cost.decoding + (cost.sharesWork ? 0 : 3)));
    if (streamedWriter == nullptr || streamedWriter->rowsMemory == nullptr) {
        total = plus(total, times(result, 2));
        return plus(total, cells);
    }
    const std::uint64_t side = std::numeric_limits<int>::max();
    const std::uint64_t width = std::min(times(size->width, scale), side);
    const std::uint64_t height = std::min(times(size->height, scale), side);
    total = plus(total, plus(times(cells, kPlanBytesPerCell), kPlanFixedBytes));
    return plus(total, streamedWriter->rowsMemory(static_cast<int>(width), static_cast<int>(height)));
}

}  // namespace cli
