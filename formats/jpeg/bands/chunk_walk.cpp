/*
 * Records the bit position and DC sums at which each MCU starts, first for a chunk walked from a
 * guessed position, then for a paused walk carried on towards another chunk's starts. Both loops
 * look at the position, note the start and only then decode the MCU, so a paused walker stands on
 * a start not yet recorded and can go on with none lost or repeated.
 */
#include "formats/jpeg/bands/chunk_walk.h"

#include <algorithm>

namespace formats::jpeg::bands {

ChunkWalk walkChunk(std::span<const std::uint8_t> file, const ScanPlan& plan, std::size_t begin, std::size_t end, std::size_t cap,
                    bool restart) {
    ChunkWalk walk;
    walk.starts.componentCount = plan.componentCount;
    // As many starts as the chunk's share of the MCUs, and a little more; never more than its
    // bits could hold (an MCU takes at least two bits a block), whatever the header claims.
    const std::size_t bytes = end > begin ? end - begin : 0;
    const double share = static_cast<double>(bytes) / static_cast<double>(std::max<std::size_t>(file.size() - plan.dataStart, 1));
    const std::size_t expected = static_cast<std::size_t>(share * static_cast<double>(plan.mcuCount) * 1.125) + 16;
    // For 1000 bytes and 6 blocks an MCU the last bound is 8000 / 12 + 16 = 682 starts.
    walk.starts.reserve(std::min({cap, expected, bytes * 8 / (2 * static_cast<std::size_t>(plan.blockCount)) + 16}));
    std::size_t start = begin;
    for (;;) {
        // A stuffed zero carries no bits: the byte after it is the first one that may.
        if (start > plan.dataStart && start < file.size() && file[start] == 0x00 && file[start - 1] == 0xFF) ++start;
        McuWalker walker(file, start);
        WalkSegment segment{walk.starts.size(), 0, WalkStop::Paused};
        for (;;) {
            const BitPosition position = walker.bits.position();
            if (position.byte >= end || walk.starts.size() >= cap) {
                walk.resume = walker;
                break;
            }
            walk.starts.add(bitKey(position), walker);
            const bool walked = walker.walkMcu(plan);
            // Asked before `walked`, so that running out of data counts as Overrun even if the MCU
            // failed too, and is not taken for an invalid code to restart after.
            if (walker.bits.overrun()) {
                segment.stop = WalkStop::Overrun;
                break;
            }
            if (!walked) {
                segment.stop = WalkStop::Invalid;
                break;
            }
        }
        segment.end = walk.starts.size();
        walk.segments.push_back(segment);
        if (segment.stop != WalkStop::Invalid || !restart) return walk;
        // Moves at least one byte on, so the loop ends: from 100 with the walker in byte 107 the
        // next start is 108.
        start = std::max(start, walker.bits.position().byte) + 1;
        // The last segment is still Invalid here and `resume` was not set.
        if (start >= end) return walk;
    }
}

Continuation continueWalk(const ScanPlan& plan, const McuWalker& walker, const ChunkWalk* next, std::size_t limit,
                          std::size_t cap) {
    Continuation continuation;
    continuation.starts.componentCount = plan.componentCount;
    continuation.startCount = walker.count;
    continuation.walker = walker;
    McuWalker& w = continuation.walker;
    // Keys rise in both walks, so the candidate never has to go back.
    std::size_t candidate = 0;
    for (;;) {
        const BitPosition position = w.bits.position();
        const std::uint64_t key = bitKey(position);
        if (next != nullptr) {
            const std::vector<std::uint64_t>& keys = next->starts.keys;
            while (candidate < keys.size() && keys[candidate] < key) ++candidate;
            // The shared start is left out of `continuation.starts`, as `next` already holds it.
            if (candidate < keys.size() && keys[candidate] == key) {
                continuation.met = true;
                continuation.metStart = candidate;
                return continuation;
            }
        }
        if (position.byte >= limit || continuation.starts.size() >= cap) return continuation;
        continuation.starts.add(key, w);
        const bool walked = w.walkMcu(plan);
        if (w.bits.overrun()) {
            continuation.stop = WalkStop::Overrun;
            return continuation;
        }
        if (!walked) {
            continuation.stop = WalkStop::Invalid;
            return continuation;
        }
    }
}

}  // namespace formats::jpeg::bands
