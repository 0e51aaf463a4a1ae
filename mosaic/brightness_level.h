#pragma once

#include <cstdint>

namespace mosaic {

// The largest sample sum of a cell: 16 x 16 samples of 255 + 255 + 255.
constexpr std::uint32_t kMaxSampleSum = 16u * 16u * 765u;

// Brightness level of a sample sum: sum div divisor, capped at 255. A conversion asks
// this once per cell, so the division is a multiply by a rounded-up reciprocal,
// exact for every sum up to kMaxSampleSum: the error sum * (m - 2^40 / D) / 2^40
// stays below 1 / D while sum * D < 2^40, and here sum * D < 2^28.
class BrightnessLevel {
public:
    explicit BrightnessLevel(int divisor) : reciprocal_((std::uint64_t{1} << kShift) / static_cast<std::uint64_t>(divisor) + 1) {}

    int of(std::uint32_t sum) const {
        const std::uint64_t quotient = (std::uint64_t{sum} * reciprocal_) >> kShift;
        return quotient > 255 ? 255 : static_cast<int>(quotient);
    }

private:
    static constexpr int kShift = 40;
    std::uint64_t reciprocal_;
};

}  // namespace mosaic
