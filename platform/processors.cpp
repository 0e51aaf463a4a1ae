#include "platform/processors.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform {

int usableProcessors() {
    // A mask of the fixed size holds 1024 processors; a larger machine needs a larger one.
    for (std::size_t count = CPU_SETSIZE; count <= (std::size_t{1} << 20); count *= 2) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (set == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(bytes, set);
        const int result = ::sched_getaffinity(0, bytes, set);
        const int usable = CPU_COUNT_S(bytes, set);
        CPU_FREE(set);
        if (result == 0) return std::max(1, usable);
        if (errno != EINVAL) break;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace platform
