#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/mcu_walker.h"
#include "formats/jpeg/bands/sequential_walk.h"

namespace formats::jpeg::bands {

std::optional<EntropyLayout> scanEntropy(std::span<const std::uint8_t> file, const ScanHeader& header, int threads) {
    ScanPlan plan;
    if (!makeScanPlan(header, plan) || plan.dataStart > file.size()) return std::nullopt;
    (void)threads;
    return walkSequentially(file, plan);
}

}  // namespace formats::jpeg::bands
