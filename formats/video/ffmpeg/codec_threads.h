#pragma once

#include <cstdint>

namespace formats::video {

// What a codec's threads cost. Each thread of libx264 (and of FFmpeg's frame-threaded
// decoders) holds pictures of its own, so at large sizes the threads, not the pictures
// in our queues, decide the peak: libx264 at 3840 x 2160 took 1.09 GB on 22 threads and
// 0.32 GB on 4, encoding no slower here (ultrafast). Measured per pixel of the coded picture.
struct CodecMemory {
    std::uint64_t fixedPerPixel;      // bytes a pixel whatever the thread count
    std::uint64_t perThreadPerPixel;  // further bytes a pixel for each thread
};

// libx264 at preset ultrafast (its look-ahead, longer at slower presets, is its own).
inline constexpr CodecMemory kEncoderMemory{19, 5};
// H.264 frame threads in FFmpeg's decoder.
inline constexpr CodecMemory kDecoderMemory{0, 10};
// What a video's encoder and decoder may take together, as the batch tool's own
// pictures take about 190 MB more for a 4K result.
inline constexpr std::uint64_t kEncoderBudget = 360ull << 20;
inline constexpr std::uint64_t kDecoderBudget = 64ull << 20;

// The thread count to give a codec for pictures of `pixels`: 0 (the library chooses, one
// a processor or more) when the budget holds a thread for each of the `processors`, else
// as many as it holds, at least 1.
int codecThreadsWithin(std::uint64_t budget, CodecMemory memory, std::uint64_t pixels, int processors);

}  // namespace formats::video
