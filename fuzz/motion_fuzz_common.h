#pragma once

// The body of the fuzz targets of the animation sources: the bytes opened as frames under a
// pixel limit and every frame read, each whole (every row's last pixel read); a file whose
// frames all read moves exactly when it has more than one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "formats/entry/motion.h"
#include "platform/error.h"

namespace fuzz_motion {

// A canvas is copied for every frame, and a few bytes make a frame: kept small, so a file
// of many frames takes its time in the decoder, not in the copies.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 18;

template <typename Open, typename Moves>
int readFrames(Open open, Moves moves, const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    std::int64_t frames = 0;
    try {
        const std::unique_ptr<formats::FrameSource> source = open(bytes, kMaxPixels);
        formats::MotionFrame frame;
        volatile std::uint32_t sum = 0;
        while (source->next(frame)) {
            const platform::Raster& picture = frame.picture;
            if (picture.width() != source->info().width || picture.height() != source->info().height) std::abort();
            for (int y = 0; y < picture.height(); ++y) sum = sum + picture.constScanLine(y)[picture.width() * 3 - 1];
            ++frames;
        }
    } catch (const platform::Error&) {
        return 0;  // a refusal with its message is an answer
    }
    if (moves(bytes) != (frames > 1)) std::abort();
    return 0;
}

}  // namespace fuzz_motion
