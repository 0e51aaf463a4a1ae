#include <algorithm>

#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/mcu_walker.h"
#include "formats/jpeg/bands/parallel_walk.h"

namespace formats::jpeg::bands {
namespace {

// Below this many bytes a chunk's walk is shorter than starting its thread.
constexpr std::size_t kMinChunkBytes = 32 * 1024;
constexpr int kMaxChunks = 256;

}  // namespace

std::optional<EntropyLayout> scanEntropy(std::span<const std::uint8_t> file, const ScanHeader& header, int threads) {
    ScanPlan plan;
    if (!makeScanPlan(header, plan) || plan.dataStart > file.size()) return std::nullopt;
    const std::size_t worth = (file.size() - plan.dataStart) / kMinChunkBytes;
    const int chunks = static_cast<int>(
        std::clamp<std::size_t>(std::min<std::size_t>(worth, static_cast<std::size_t>(std::max(threads, 1))), 1, kMaxChunks));
    return walkInChunks(file, plan, chunks);
}

}  // namespace formats::jpeg::bands
