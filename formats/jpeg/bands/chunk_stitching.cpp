#include "formats/jpeg/bands/chunk_stitching.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "formats/jpeg/bands/entropy_end.h"

namespace formats::jpeg::bands {
namespace {

// How a walk's own MCU counts and DC sums become the true ones once it is known to be in
// step: true count = offset + own count, true DC = dcOffset + own DC (modulo 2^32).
struct Frame {
    std::uint64_t offset = 0;
    std::array<std::uint32_t, 4> dcOffset{};
};

// Collects the true MCU starts in order: the rows' first ones, and the end.
class LayoutBuilder {
public:
    explicit LayoutBuilder(const ScanPlan& plan) : plan_(plan) {
        layout_.rows.reserve(static_cast<std::size_t>(plan.mcuCount / plan.mcusPerRow));
    }

    // Takes the true MCU starts `mcu`, `mcu + 1`, ... of `starts` [from, to), keys and DC sums
    // in the walk's own frame; true once the start just past the last MCU was among them.
    bool take(std::uint64_t mcu, const McuStarts& starts, std::size_t from, std::size_t to, const Frame& frame) {
        if (from >= to) return false;
        const std::uint64_t count = to - from;
        const std::uint64_t remainder = mcu % plan_.mcusPerRow;
        for (std::uint64_t step = remainder == 0 ? 0 : plan_.mcusPerRow - remainder; step < count; step += plan_.mcusPerRow) {
            if (mcu + step >= plan_.mcuCount) break;
            const std::size_t i = from + static_cast<std::size_t>(step);
            McuRowStart row{positionOfKey(starts.keys[i]), {}};
            const std::uint32_t* dc = starts.dcAt(i);
            for (int c = 0; c < plan_.componentCount; ++c) row.dcPredictors[c] = static_cast<int>(frame.dcOffset[c] + dc[c]);
            layout_.rows.push_back(row);
        }
        if (plan_.mcuCount - mcu < count) {
            layout_.end = positionOfKey(starts.keys[from + static_cast<std::size_t>(plan_.mcuCount - mcu)]);
            return true;
        }
        return false;
    }

    std::optional<EntropyLayout> finish(std::span<const std::uint8_t> file) {
        if (layout_.rows.size() != plan_.mcuCount / plan_.mcusPerRow) return std::nullopt;
        const std::optional<std::size_t> endMarker = endMarkerAfter(file, layout_.end);
        if (!endMarker) return std::nullopt;
        layout_.endMarker = *endMarker;
        return std::move(layout_);
    }

private:
    const ScanPlan& plan_;
    EntropyLayout layout_;
};

std::size_t segmentHolding(const ChunkWalk& walk, std::size_t start) {
    const auto segment = std::upper_bound(walk.segments.begin(), walk.segments.end(), start,
                                          [](std::size_t value, const WalkSegment& s) { return value < s.end; });
    return static_cast<std::size_t>(segment - walk.segments.begin());
}

// The first chunk after `after` whose bytes reach past `byte`, or the chunk count for none.
std::size_t nextTarget(const ChunkWalks& found, std::size_t byte, std::size_t after) {
    std::size_t target = after + 1;
    while (target < found.walks.size() && found.bounds[target + 1] <= byte) ++target;
    return target;
}

}  // namespace

std::optional<EntropyLayout> stitchChunks(std::span<const std::uint8_t> file, const ScanPlan& plan, ChunkWalks& found,
                                          std::size_t cap) {
    LayoutBuilder builder(plan);
    std::size_t chunk = 0;
    std::size_t segmentIndex = 0;
    std::size_t start = 0;
    Frame frame;
    for (;;) {
        // Along the chunk's walk, true from `start` on.
        const ChunkWalk& walk = found.walks[chunk];
        if (segmentIndex >= walk.segments.size()) return std::nullopt;
        const WalkSegment& segment = walk.segments[segmentIndex];
        if (builder.take(frame.offset + (start - segment.first), walk.starts, start, segment.end, frame))
            return builder.finish(file);
        if (segment.stop != WalkStop::Paused || segmentIndex + 1 != walk.segments.size()) return std::nullopt;

        // On from its pause until a later chunk's walk is met.
        std::size_t target = chunk + 1;
        Continuation continuation;
        if (chunk < found.continuations.size() && found.continuations[chunk]) {
            continuation = std::move(*found.continuations[chunk]);
        } else {
            const bool last = target >= found.walks.size();
            continuation = continueWalk(plan, walk.resume, last ? nullptr : &found.walks[target],
                                        last ? std::numeric_limits<std::size_t>::max() : found.bounds[target + 1], cap);
        }
        for (;;) {
            if (builder.take(frame.offset + continuation.startCount, continuation.starts, 0, continuation.starts.size(), frame))
                return builder.finish(file);
            if (continuation.met) break;
            if (continuation.stop != WalkStop::Paused) return std::nullopt;
            target = nextTarget(found, continuation.walker.bits.position().byte, target);
            const bool last = target >= found.walks.size();
            const McuWalker walker = continuation.walker;
            continuation = continueWalk(plan, walker, last ? nullptr : &found.walks[target],
                                        last ? std::numeric_limits<std::size_t>::max() : found.bounds[target + 1], cap);
        }

        // The met walk is true from the meeting point on.
        const ChunkWalk& met = found.walks[target];
        const std::size_t metSegment = segmentHolding(met, continuation.metStart);
        const std::uint64_t trueCount = frame.offset + continuation.walker.count;
        Frame next;
        next.offset = trueCount - (continuation.metStart - met.segments[metSegment].first);
        const std::uint32_t* ownDc = met.starts.dcAt(continuation.metStart);
        for (int c = 0; c < plan.componentCount; ++c) next.dcOffset[c] = frame.dcOffset[c] + continuation.walker.dc[c] - ownDc[c];
        chunk = target;
        segmentIndex = metSegment;
        start = continuation.metStart;
        frame = next;
    }
}

}  // namespace formats::jpeg::bands
