#pragma once

#include <functional>

namespace formats::jpeg::bands {

// Runs `work` on the calling thread and on up to `threads` - 1 threads started for the call
// and joined before it returns (not the shared worker pool: its workers may be the ones
// waiting for this work). A thread the system will not start is done without; the first
// exception any run throws is thrown here once all have ended.
void runOnThreads(int threads, const std::function<void()>& work);

}  // namespace formats::jpeg::bands
