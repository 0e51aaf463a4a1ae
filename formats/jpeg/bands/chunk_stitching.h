#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "formats/jpeg/bands/chunk_walk.h"
#include "formats/jpeg/bands/entropy_layout.h"

namespace formats::jpeg::bands {

// What the threads found: chunk k is [bounds[k], bounds[k + 1]) of the data, walked from its
// first byte (walks[k]); continuations[k], when present, goes on from walks[k]'s pause to
// where it meets walks[k + 1].
struct ChunkWalks {
    std::vector<std::size_t> bounds;
    std::vector<ChunkWalk> walks;
    std::vector<std::optional<Continuation>> continuations;
};

// Follows the true walk from the data's start through the chunks: along a chunk's walk up
// to its pause, on through the continuation to where it met the next chunk's walk, whose
// starts are true from there (their MCU counts and DC sums offset by what the true walk had
// there), and walking on here where a continuation met nothing. The layout equals the
// sequential walk's; nullopt where that is.
std::optional<EntropyLayout> stitchChunks(std::span<const std::uint8_t> file, const ScanPlan& plan, ChunkWalks& found,
                                          std::size_t cap);

}  // namespace formats::jpeg::bands
