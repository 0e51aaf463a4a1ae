#include <algorithm>

#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/mcu_walker.h"
#include "formats/jpeg/bands/parallel_walk.h"
#include "formats/jpeg/bands/restart_walk.h"

namespace formats::jpeg::bands {
namespace {

// Below this many bytes a chunk's walk is shorter than starting its thread.
constexpr std::size_t kMinChunkBytes = 32 * 1024;
// Chunks a thread, so that a thread the system holds back delays only a small piece.
constexpr std::size_t kChunksPerThread = 4;
constexpr std::size_t kMaxChunks = 1024;

}  // namespace

std::optional<EntropyLayout> scanEntropy(std::span<const std::uint8_t> file, const ScanHeader& header, int threads) {
    ScanPlan plan;
    if (!makeScanPlan(header, plan) || plan.dataStart > file.size()) return std::nullopt;
    const std::size_t worth = (file.size() - plan.dataStart) / kMinChunkBytes;
    const std::size_t wanted = static_cast<std::size_t>(std::max(threads, 1)) * kChunksPerThread;
    const int chunks = static_cast<int>(std::clamp<std::size_t>(std::min(worth, wanted), 1, kMaxChunks));
    if (plan.restartInterval != 0) return walkRestartIntervals(file, plan, chunks, threads);
    return walkInChunks(file, plan, chunks, threads);
}

}  // namespace formats::jpeg::bands
