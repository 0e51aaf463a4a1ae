#pragma once

#include <cstdint>
#include <memory>

#include "mosaic/brightness_level.h"

namespace mosaic::detail {

// The level of a cell's sample sum. For the small blocks, where the cells are many, a
// table of every sum the block can have: one read is cheaper than the multiply. A
// plain value, so that a loop holds it in registers (the byte stores of the levels
// could alias anything it would otherwise read through a pointer).
struct LevelLookup {
    static constexpr int kTableBlock = 4;

    BrightnessLevel level;
    const std::uint8_t* table;  // for blocks up to kTableBlock

    // Blocks of d x d samples; d is the block size the table was made for.
    template <int d>
    std::uint8_t of(std::uint32_t sum) const {
        if constexpr (d <= kTableBlock)
            return table[sum];
        else
            return static_cast<std::uint8_t>(level.of(sum));
    }
};

// Owns the table a LevelLookup reads.
class LevelOfSum {
public:
    LevelOfSum(BrightnessLevel level, int blockSize) : level_(level) {
        if (blockSize > LevelLookup::kTableBlock) return;
        const std::uint32_t largest = static_cast<std::uint32_t>(blockSize * blockSize) * 765u;
        table_.reset(new std::uint8_t[largest + 1]);
        for (std::uint32_t sum = 0; sum <= largest; ++sum) table_[sum] = static_cast<std::uint8_t>(level.of(sum));
    }

    LevelLookup lookup() const { return LevelLookup{level_, table_.get()}; }

private:
    BrightnessLevel level_;
    std::unique_ptr<std::uint8_t[]> table_;
};

}  // namespace mosaic::detail
