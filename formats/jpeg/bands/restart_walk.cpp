#include "formats/jpeg/bands/restart_walk.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "formats/jpeg/bands/entropy_end.h"
#include "formats/jpeg/bands/short_lived_threads.h"

namespace formats::jpeg::bands {
namespace {

constexpr std::uint8_t kFirstRestart = 0xD0;
constexpr std::uint8_t kEndOfImage = 0xD9;

bool isRestart(std::uint8_t code) { return code >= kFirstRestart && code <= kFirstRestart + 7; }

// Walks restart interval `index` from the byte `start`, adding its rows' starts to `rows`.
// The position just after its last MCU, or nullopt.
std::optional<BitPosition> walkInterval(std::span<const std::uint8_t> file, const ScanPlan& plan, std::uint64_t index,
                                        std::size_t start, std::vector<McuRowStart>& rows) {
    const std::uint64_t first = index * plan.restartInterval;
    const std::uint64_t count = std::min(plan.restartInterval, plan.mcuCount - first);
    McuWalker walker(file, start);
    std::uint64_t untilRow = (plan.mcusPerRow - first % plan.mcusPerRow) % plan.mcusPerRow;
    for (std::uint64_t i = 0; i < count; ++i, --untilRow) {
        if (untilRow == 0) {
            McuRowStart row{walker.bits.position(), {}};
            for (int c = 0; c < plan.componentCount; ++c) row.dcPredictors[c] = static_cast<int>(walker.dc[c]);
            rows.push_back(row);
            untilRow = plan.mcusPerRow;
        }
        if (!walker.walkMcu(plan) || walker.bits.overrun()) return std::nullopt;
    }
    return walker.bits.position();
}

// After interval `index` ends at `end`: the restart marker's offset, checked for its number, or
// for the last interval the image end's.
std::optional<std::size_t> markerClosing(std::span<const std::uint8_t> file, std::uint64_t index, BitPosition end,
                                         std::uint64_t intervals) {
    const std::optional<MarkerAt> marker = markerAfter(file, end);
    if (!marker) return std::nullopt;
    const std::uint8_t expected = index + 1 == intervals ? kEndOfImage : static_cast<std::uint8_t>(kFirstRestart + index % 8);
    if (marker->code != expected) return std::nullopt;
    return marker->offset;
}

std::uint64_t intervalCount(const ScanPlan& plan) { return (plan.mcuCount + plan.restartInterval - 1) / plan.restartInterval; }

std::optional<EntropyLayout> walkOneByOne(std::span<const std::uint8_t> file, const ScanPlan& plan) {
    EntropyLayout layout;
    const std::uint64_t intervals = intervalCount(plan);
    std::size_t start = plan.dataStart;
    for (std::uint64_t index = 0; index < intervals; ++index) {
        const std::optional<BitPosition> end = walkInterval(file, plan, index, start, layout.rows);
        if (!end) return std::nullopt;
        const std::optional<std::size_t> marker = markerClosing(file, index, *end, intervals);
        if (!marker) return std::nullopt;
        if (index + 1 == intervals) {
            layout.end = *end;
            layout.endMarker = *marker;
        }
        start = *marker + 2;
    }
    return layout;
}

// The offsets of the restart markers in [begin, end) of the file, in order, up to the first
// marker of another kind (the data's end); `stopped` tells whether one was met.
struct MarkerSearch {
    std::vector<std::size_t> restarts;
    bool stopped = false;
};

MarkerSearch findRestartMarkers(std::span<const std::uint8_t> file, std::size_t begin, std::size_t end) {
    MarkerSearch found;
    const std::uint8_t* bytes = file.data();
    for (std::size_t at = begin; at < end;) {
        const void* next = std::memchr(bytes + at, 0xFF, end - at);
        if (next == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - bytes);
        if (at + 1 >= file.size()) break;
        const std::uint8_t code = bytes[at + 1];
        if (code == 0x00 || code == 0xFF) {  // a stuffed data byte, or a fill byte before a marker
            at += code == 0x00 ? 2 : 1;
            continue;
        }
        if (!isRestart(code)) {
            found.stopped = true;
            break;
        }
        found.restarts.push_back(at);
        at += 2;
    }
    return found;
}

std::optional<EntropyLayout> walkInGroups(std::span<const std::uint8_t> file, const ScanPlan& plan, int groups, int threads) {
    // The markers first, the bytes cut among the threads.
    const std::size_t searches = static_cast<std::size_t>(std::max(threads, 1));
    const std::size_t length = file.size() - plan.dataStart;
    std::vector<MarkerSearch> searched(searches);
    std::atomic<std::size_t> nextSearch{0};
    runOnThreads(threads, [&] {
        for (std::size_t k = nextSearch++; k < searches; k = nextSearch++)
            searched[k] =
                findRestartMarkers(file, plan.dataStart + length * k / searches, plan.dataStart + length * (k + 1) / searches);
    });
    std::vector<std::size_t> restarts;
    for (const MarkerSearch& search : searched) {
        restarts.insert(restarts.end(), search.restarts.begin(), search.restarts.end());
        if (search.stopped) break;
    }
    const std::uint64_t intervals = intervalCount(plan);
    if (restarts.size() < intervals - 1) return std::nullopt;

    // Then the intervals, a group at a time, each from the byte after the marker before it.
    const std::size_t groupCount =
        static_cast<std::size_t>(std::min<std::uint64_t>(intervals, static_cast<std::uint64_t>(std::max(groups, 1))));
    std::vector<std::vector<McuRowStart>> rows(groupCount);
    std::vector<char> walked(groupCount, 0);
    EntropyLayout layout;
    std::atomic<std::size_t> nextGroup{0};
    runOnThreads(std::min(threads, static_cast<int>(groupCount)), [&] {
        for (std::size_t g = nextGroup++; g < groupCount; g = nextGroup++) {
            const std::uint64_t first = intervals * g / groupCount;
            const std::uint64_t last = intervals * (g + 1) / groupCount;
            for (std::uint64_t index = first; index < last; ++index) {
                const std::size_t start = index == 0 ? plan.dataStart : restarts[index - 1] + 2;
                const std::optional<BitPosition> end = walkInterval(file, plan, index, start, rows[g]);
                if (!end) break;
                const std::optional<std::size_t> marker = markerClosing(file, index, *end, intervals);
                // The marker found is restarts[index]: any restart marker before it would have
                // stopped the walk, and the search missed none.
                if (!marker) break;
                if (index + 1 == intervals) {
                    layout.end = *end;
                    layout.endMarker = *marker;
                }
                if (index + 1 == last) walked[g] = 1;
            }
        }
    });
    for (std::size_t g = 0; g < groupCount; ++g) {
        if (!walked[g]) return std::nullopt;
        layout.rows.insert(layout.rows.end(), rows[g].begin(), rows[g].end());
    }
    return layout;
}

}  // namespace

std::optional<EntropyLayout> walkRestartIntervals(std::span<const std::uint8_t> file, const ScanPlan& plan, int groups,
                                                  int threads) {
    if (plan.restartInterval == 0) return std::nullopt;
    if (groups <= 1 || intervalCount(plan) == 1) return walkOneByOne(file, plan);
    return walkInGroups(file, plan, groups, threads);
}

}  // namespace formats::jpeg::bands
