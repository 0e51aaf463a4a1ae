/*
 * Works out how many codec threads fit a memory budget once the cost shared by them is taken off.
 */
#include "formats/video/ffmpeg/codec_threads.h"

#include <algorithm>

namespace formats::video {

int codecThreadsWithin(std::uint64_t budget, CodecMemory memory, std::uint64_t pixels, int processors) {
    if (pixels == 0 || memory.perThreadPerPixel == 0) return 0;
    const std::uint64_t perThread = memory.perThreadPerPixel * pixels;
    const std::uint64_t fixed =
        pixels > UINT64_MAX / std::max<std::uint64_t>(memory.fixedPerPixel, 1) ? UINT64_MAX : memory.fixedPerPixel * pixels;
    const std::uint64_t left = budget > fixed ? budget - fixed : 0;
    // With the encoder's figures at 3840 x 2160, 219893760 bytes left over 41472000 gives 5; 8
    // processors get 5, 4 get 0.
    const std::uint64_t threads = left / perThread;
    if (threads >= static_cast<std::uint64_t>(std::max(processors, 1))) return 0;
    return static_cast<int>(std::max<std::uint64_t>(threads, 1));
}

}  // namespace formats::video
