// Reads bytes as a video through FFmpeg's libraries from memory, under a pixel limit, every
// frame's last pixel touched; at most a few dozen frames, so an input's cost stays bounded.
#include <cstddef>
#include <cstdint>

#include "formats/video/ffmpeg/video_source.h"
#include "platform/error.h"

namespace {

constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 20;
constexpr int kMaxFrames = 48;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto source = formats::video::openVideoBytes(std::span<const std::uint8_t>(data, size), kMaxPixels);
        formats::MotionFrame frame;
        volatile std::uint32_t sum = 0;
        for (int i = 0; i < kMaxFrames && source->next(frame); ++i)
            sum = sum + frame.picture.constScanLine(frame.picture.height() - 1)[frame.picture.width() * 3 - 1];
    } catch (const platform::Error&) {
        // a refusal with its message is an answer
    }
    return 0;
}
