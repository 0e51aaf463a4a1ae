#pragma once

namespace platform {

// The processors this process may run on (its affinity mask, as taskset and cpusets
// set it), at least 1; the machine's count when the system does not say.
int usableProcessors();

}  // namespace platform
