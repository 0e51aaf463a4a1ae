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
    // Eight states a step apart advance by eight steps at once (a^8 and the matching
    // increment), so the eight multiplications do not wait on each other.
    constexpr std::size_t kLanes = 8;
    constexpr std::uint32_t kMultiplier = 134775813u;
    std::size_t done = 0;
    if (count >= kLanes) {
        std::uint32_t jumpMultiplier = 1;
        std::uint32_t jumpIncrement = 0;
        for (std::size_t i = 0; i < kLanes; ++i) {
            jumpMultiplier *= kMultiplier;
            jumpIncrement = jumpIncrement * kMultiplier + 1u;
        }
        std::uint32_t lanes[kLanes];
        std::uint32_t state = seed_;
        for (std::size_t k = 0; k < kLanes; ++k) lanes[k] = state = state * kMultiplier + 1u;
        std::uint32_t lastDrawn = seed_;
        for (; done + kLanes <= count; done += kLanes) {
            lastDrawn = lanes[kLanes - 1];
            for (std::size_t k = 0; k < kLanes; ++k) {
                out[done + k] = static_cast<std::uint8_t>(lanes[k] >> 30);
                lanes[k] = lanes[k] * jumpMultiplier + jumpIncrement;
            }
        }
        seed_ = lastDrawn;
    }
    for (; done < count; ++done) out[done] = static_cast<std::uint8_t>(drawTileSet());
}

}  // namespace platform
