/*
 * Walks all MCUs with one walker, noting the bit position and DC predictors at the start of each
 * MCU row, then looks for the end marker after the last bit. Any failed step discards the layout.
 */
#include "formats/jpeg/bands/sequential_walk.h"

#include "formats/jpeg/bands/entropy_end.h"

namespace formats::jpeg::bands {

std::optional<EntropyLayout> walkSequentially(std::span<const std::uint8_t> file, const ScanPlan& plan) {
    EntropyLayout layout;
    layout.rows.reserve(static_cast<std::size_t>(plan.mcuCount / plan.mcusPerRow));
    McuWalker walker(file, plan.dataStart);
    // Zero makes the first MCU open a row; with 3 MCUs per row, rows start at MCUs 0, 3 and 6.
    std::uint64_t untilRow = 0;
    for (std::uint64_t mcu = 0; mcu < plan.mcuCount; ++mcu, --untilRow) {
        if (untilRow == 0) {
            McuRowStart row{walker.bits.position(), {}};
            for (int c = 0; c < plan.componentCount; ++c) row.dcPredictors[c] = static_cast<int>(walker.dc[c]);
            layout.rows.push_back(row);
            untilRow = plan.mcusPerRow;
        }
        if (!walker.walkMcu(plan) || walker.bits.overrun()) return std::nullopt;
    }
    layout.end = walker.bits.position();
    const std::optional<std::size_t> endMarker = endMarkerAfter(file, layout.end);
    if (!endMarker) return std::nullopt;
    layout.endMarker = *endMarker;
    return layout;
}

}  // namespace formats::jpeg::bands
