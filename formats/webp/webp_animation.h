#pragma once

// libwebp's animation decoder behind our limits, for the frame source and for the first
// frame the still reader gives of an animation.

#include <webp/demux.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/pixel_buffer.h"
#include "platform/raster.h"

namespace formats::webp {

class AnimationDecoder {
public:
    // Checks the canvas against maxPixels and the memory the decoder's two canvases and
    // a frame take, then the container. Fails with "WebP image is not valid (<why>)" ("not
    // enough data" for a file cut short), "WebP image is too large (W x H pixels)", or
    // the system's text when the memory cannot be had. The bytes must outlive it.
    AnimationDecoder(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels);
    ~AnimationDecoder();
    AnimationDecoder(const AnimationDecoder&) = delete;
    AnimationDecoder& operator=(const AnimationDecoder&) = delete;

    int width() const { return picture_.width(); }
    int height() const { return picture_.height(); }
    const WebPAnimInfo& info() const { return info_; }
    // Every frame's duration in milliseconds as the file gives it, in order. libwebp's
    // demuxer finds a frame by walking the frames before it, so this costs the square of
    // the frame count (as decoding them all does inside libwebp).
    std::vector<int> storedDurations() const;

    // The next frame composed on the canvas, over white, into a 24-bit raster (the one
    // given back when nothing else holds it), and its duration as the file gives it;
    // false after the last. Fails with "WebP image is not valid (a frame cannot be decoded)".
    bool next(platform::Raster& picture, int& storedDuration);

private:
    platform::Raster picture_;
    std::shared_ptr<platform::PixelBuffer> libraryMemory_;
    WebPAnimDecoder* decoder_ = nullptr;
    WebPAnimInfo info_{};
    int shownUntil_ = 0;  // the end of the frame before, in milliseconds
};

}  // namespace formats::webp
