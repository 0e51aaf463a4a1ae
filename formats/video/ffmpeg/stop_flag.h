#pragma once

// The flag the readers and writers here check to stop (formats/entry/motion.h). Built into a
// loadable module, this code has its own copy of that header's flag, which the program never
// sets: the module is handed the program's flag when it is loaded (video_module_table.h).

#include <atomic>

#include "formats/entry/motion.h"

namespace formats::video {

inline std::atomic<bool>* videoStopFlag = &motionStopFlag;

inline bool videoStopRequested() noexcept { return videoStopFlag->load(std::memory_order_relaxed); }

}  // namespace formats::video
