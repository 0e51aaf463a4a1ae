#include "platform/random.h"

#include <time.h>

namespace platform {

void Random::seedFromClock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
    seed_ = static_cast<std::uint32_t>(nanoseconds);
}

}  // namespace platform
