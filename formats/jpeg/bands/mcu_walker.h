#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/jpeg/bands/entropy_bits.h"
#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/huffman_lookup.h"

namespace formats::jpeg::bands {

// What walking one MCU needs: its blocks in order, each with its component and tables.
struct ScanPlan {
    struct Block {
        int component = 0;
        const HuffmanLookup* dc = nullptr;
        const HuffmanLookup* ac = nullptr;
    };
    std::array<HuffmanLookup, 4> dcTables;
    std::array<HuffmanLookup, 4> acTables;
    std::array<Block, 10> blocks;
    int blockCount = 0;
    int componentCount = 0;
    std::uint64_t mcusPerRow = 0;
    std::uint64_t mcuCount = 0;  // in the whole scan
    std::size_t dataStart = 0;
    std::uint64_t restartInterval = 0;  // MCUs between restart markers, 0 for none

    ScanPlan() = default;
    ScanPlan(const ScanPlan&) = delete;  // the blocks point into the plan itself
    ScanPlan& operator=(const ScanPlan&) = delete;
};

// Fills `plan` for a header; false when the header cannot be walked: no or too many
// components, sampling factors outside 1..4, more than 10 blocks in an MCU, a missing or
// invalid table, or no pixels.
bool makeScanPlan(const ScanHeader& header, ScanPlan& plan);

// A walk through the MCUs: the bit reader, each component's DC value (the sum of the DC
// differences met, modulo 2^32) and how many MCUs were walked.
struct McuWalker {
    EntropyBits bits;
    std::array<std::uint32_t, 4> dc{};
    std::uint64_t count = 0;

    McuWalker() = default;
    McuWalker(std::span<const std::uint8_t> file, std::size_t start) : bits(file, start) {}

    // Walks one MCU. False on a code the tables lack or a block past 64 coefficients; a walk
    // that used bits past the data's stop tells by bits.overrun().
    bool walkMcu(const ScanPlan& plan) {
        for (int i = 0; i < plan.blockCount; ++i) {
            const ScanPlan::Block& block = plan.blocks[i];
            if (!walkBlock(*block.dc, *block.ac, dc[block.component])) return false;
        }
        ++count;
        return true;
    }

private:
    // Inlined into every walk's loop: a call per block costs a tenth of the walk.
    [[gnu::always_inline]] bool walkBlock(const HuffmanLookup& dcTable, const HuffmanLookup& acTable, std::uint32_t& predictor) {
        bits.fill();
        std::uint32_t entry = dcTable.fastEntry(bits.peek(kLookaheadBits));
        if (entry == 0) entry = dcTable.slowEntry(bits.peek(16));
        if (entry == 0) return false;
        bits.skip(static_cast<int>(entry & 31));
        const int category = static_cast<int>(entry >> 5);
        if (category != 0) {
            const std::uint32_t raw = bits.take(category);
            // A leading 0 bit means a negative difference: raw - (2^category - 1).
            predictor += raw >> (category - 1) != 0 ? raw : raw + 1 - (std::uint32_t{1} << category);
        }
        for (int k = 1; k < 64;) {
            bits.fill();
            const std::uint32_t pair = acTable.pairEntry(bits.peek(kPairBits));
            if (pair & kPairFlag) {
                const int first = static_cast<int>((pair >> 5) & 127);
                if (k + first < 64) {
                    bits.skip(static_cast<int>(pair & 31));
                    const int second = static_cast<int>((pair >> 12) & 127);
                    if (second == 0) break;
                    k += first + second;
                    if (k > 64) return false;
                    continue;
                }
            }
            if (pair != 0) {
                bits.skip(static_cast<int>((pair >> 20) & 31));
                const int advance = static_cast<int>((pair >> 5) & 127);
                if (advance == 0) break;
                k += advance;
                if (k > 64) return false;
                continue;
            }
            entry = acTable.fastEntry(bits.peek(kLookaheadBits));
            if (entry == 0) entry = acTable.slowEntry(bits.peek(16));
            if (entry == 0) return false;
            bits.skip(static_cast<int>(entry & 31));
            const int advance = static_cast<int>(entry >> 5);
            if (advance == 0) break;
            k += advance;
            if (k > 64) return false;
        }
        return true;
    }
};

}  // namespace formats::jpeg::bands
