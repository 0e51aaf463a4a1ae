#include "platform/random.h"

#include <time.h>

#include <algorithm>

namespace platform {

void Random::seedFromClock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
    seed_ = static_cast<std::uint32_t>(nanoseconds);
}

void Random::drawTileSetsByColumns(std::uint8_t* out, std::size_t columns, std::size_t rows) {
    // A group of columns is drawn side by side: each column's state starts "rows" steps
    // after the one before it (a jump of a^rows and the matching increment), then all
    // advance one step a row together, so the multiplications do not wait on each other
    // and every row of the group is written at once.
    constexpr std::uint32_t kMultiplier = 134775813u;
    constexpr std::size_t kGroup = 64;
    if (columns == 0 || rows == 0) return;
    std::uint32_t jumpMultiplier = 1;
    std::uint32_t jumpIncrement = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        jumpMultiplier *= kMultiplier;
        jumpIncrement = jumpIncrement * kMultiplier + 1u;
    }
    std::uint32_t lanes[kGroup];
    std::uint32_t columnStart = seed_;  // the state before the first draw of column u0
    for (std::size_t u0 = 0; u0 < columns; u0 += kGroup) {
        const std::size_t count = std::min(kGroup, columns - u0);
        for (std::size_t k = 0; k < count; ++k) {
            lanes[k] = columnStart;
            columnStart = columnStart * jumpMultiplier + jumpIncrement;
        }
        std::uint8_t* row = out + u0;
        for (std::size_t v = 0; v < rows; ++v, row += columns) {
            if (count == kGroup) {
                for (std::size_t k = 0; k < kGroup; ++k) {
                    lanes[k] = lanes[k] * kMultiplier + 1u;
                    row[k] = static_cast<std::uint8_t>(lanes[k] >> 30);
                }
            } else {
                for (std::size_t k = 0; k < count; ++k) {
                    lanes[k] = lanes[k] * kMultiplier + 1u;
                    row[k] = static_cast<std::uint8_t>(lanes[k] >> 30);
                }
            }
        }
    }
    seed_ = columnStart;
}

}  // namespace platform
