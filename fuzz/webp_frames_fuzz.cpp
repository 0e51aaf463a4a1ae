// Reads bytes as an animated WebP, every frame (fuzz/motion_fuzz_common.h).
#include "formats/webp/webp_frame_source.h"
#include "fuzz/motion_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_motion::readFrames([](auto bytes, std::uint64_t limit) { return formats::webp::openWebpFrames(bytes, limit); },
                                   [](auto bytes) { return formats::webp::webpMoves(bytes); }, data, size);
}
