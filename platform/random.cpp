#include "platform/random.h"

#include <time.h>

namespace platform {

void Random::seedFromClock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
    seed_ = static_cast<std::uint32_t>(nanoseconds);
}

void Random::drawTileSets(std::uint8_t* out, std::size_t count) {
    // Four states a step apart advance by four steps at once (a^4 and the matching
    // increment), so the four multiplications do not wait on each other.
    constexpr std::uint32_t kMultiplier = 134775813u;
    constexpr std::uint32_t kJumpMultiplier = kMultiplier * kMultiplier * kMultiplier * kMultiplier;
    constexpr std::uint32_t kJumpIncrement = ((kMultiplier + 1u) * kMultiplier + 1u) * kMultiplier + 1u;
    std::size_t done = 0;
    if (count >= 4) {
        std::uint32_t s0 = seed_ * kMultiplier + 1u;
        std::uint32_t s1 = s0 * kMultiplier + 1u;
        std::uint32_t s2 = s1 * kMultiplier + 1u;
        std::uint32_t s3 = s2 * kMultiplier + 1u;
        std::uint32_t lastDrawn = seed_;
        for (; done + 4 <= count; done += 4) {
            out[done] = static_cast<std::uint8_t>(s0 >> 30);
            out[done + 1] = static_cast<std::uint8_t>(s1 >> 30);
            out[done + 2] = static_cast<std::uint8_t>(s2 >> 30);
            out[done + 3] = static_cast<std::uint8_t>(s3 >> 30);
            lastDrawn = s3;
            s0 = s0 * kJumpMultiplier + kJumpIncrement;
            s1 = s1 * kJumpMultiplier + kJumpIncrement;
            s2 = s2 * kJumpMultiplier + kJumpIncrement;
            s3 = s3 * kJumpMultiplier + kJumpIncrement;
        }
        seed_ = lastDrawn;
    }
    for (; done < count; ++done) out[done] = static_cast<std::uint8_t>(drawTileSet());
}

}  // namespace platform
