#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/jpeg/bands/mcu_walker.h"

namespace formats::jpeg::bands {

// A bit of the data as one number that orders bits as the file does: byte * 8 + bit.
inline std::uint64_t bitKey(BitPosition position) { return static_cast<std::uint64_t>(position.byte) * 8 + position.bit; }
inline BitPosition positionOfKey(std::uint64_t key) { return {static_cast<std::size_t>(key >> 3), static_cast<int>(key & 7)}; }

// The MCU starts a walk met, in order: each one's bit and the walker's DC sums there.
struct McuStarts {
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> dcs;  // componentCount a start
    int componentCount = 1;

    std::size_t size() const { return keys.size(); }
    void reserve(std::size_t count) {
        keys.reserve(count);
        dcs.reserve(count * static_cast<std::size_t>(componentCount));
    }
    void add(std::uint64_t key, const McuWalker& walker) {
        keys.push_back(key);
        for (int c = 0; c < componentCount; ++c) dcs.push_back(walker.dc[c]);
    }
    const std::uint32_t* dcAt(std::size_t index) const { return dcs.data() + index * componentCount; }
};

// Why a walk stopped: a code the tables lack (or a block past 64 coefficients), bits past a
// marker or the file's end, or at an MCU start from which it can go on (`resume`).
enum class WalkStop { Invalid, Overrun, Paused };

// One uninterrupted walk among a chunk's: its starts are [first, end) of the chunk's starts,
// the walker's MCU count at start `first + i` being i.
struct WalkSegment {
    std::size_t first = 0;
    std::size_t end = 0;
    WalkStop stop = WalkStop::Paused;
};

// A chunk walked from its first byte as if an MCU began there; after an invalid code the
// walker starts again from the next byte (a new segment), so the last segment is the one that
// may be in step with the true walk by the chunk's end.
struct ChunkWalk {
    McuStarts starts;
    std::vector<WalkSegment> segments;
    McuWalker resume;  // where the last segment paused, when it did
};

// Walks the chunk [begin, end) of the data: records every MCU start before `end` (at most
// `cap` of them) and pauses at the first one at or past it. With `restart` false an invalid
// code ends the walk (for the chunk that starts where the data does).
ChunkWalk walkChunk(std::span<const std::uint8_t> file, const ScanPlan& plan, std::size_t begin, std::size_t end, std::size_t cap,
                    bool restart);

// A walk going on from a paused walker until it reaches an MCU start that the next chunk's walk
// also recorded: from there both walks are the same.
struct Continuation {
    McuStarts starts;  // the walker's MCU count at start i is startCount + i
    std::uint64_t startCount = 0;
    WalkStop stop = WalkStop::Paused;
    bool met = false;
    std::size_t metStart = 0;  // the next chunk's start where the walks met
    McuWalker walker;          // at the meeting point, or where it paused
};

// Goes on from `walker`, recording each MCU start, until it meets one of `next`'s starts (none
// when null), or reaches an MCU start at or past `limit`, or has recorded `cap` starts (paused),
// or stops.
Continuation continueWalk(const ScanPlan& plan, const McuWalker& walker, const ChunkWalk* next, std::size_t limit,
                          std::size_t cap);

}  // namespace formats::jpeg::bands
