/*
 * Presents a WebP file as a sequence of timed frames. On opening, the source walks the stored
 * durations to fill in the total length and frame rate; next() then pulls composed pictures from
 * AnimationDecoder and adds up the same adjusted durations, so the last frame ends at the
 * announced length. webpMoves() answers from the container alone.
 */
#include "formats/webp/webp_frame_source.h"

#include <webp/demux.h>

#include <vector>

#include "formats/webp/webp_animation.h"
#include "platform/error.h"
#include "platform/file_io.h"

namespace formats::webp {
namespace {

class WebpFrameSource final : public FrameSource {
public:
    // Bytes come either in owned or as a span the caller keeps alive. An empty owned selects the
    // span, so an empty file read from a path reaches the decoder as no data and is refused there.
    WebpFrameSource(std::vector<std::uint8_t> owned, std::span<const std::uint8_t> bytes, std::uint64_t maxPixels)
        : owned_(std::move(owned)), decoder_(owned_.empty() ? bytes : owned_, maxPixels) {
        const WebPAnimInfo& file = decoder_.info();
        // Checked before storedDurations(), whose cost grows with the square of the count.
        if (file.frame_count > kMaxWebpFrames)
            throw platform::Error(rgba::notValid("WebP", "more than " + std::to_string(kMaxWebpFrames) + " frames"));
        info_.width = decoder_.width();
        info_.height = decoder_.height();
        info_.timeBase = kWebpTimeBase;
        info_.frameCount = file.frame_count;
        for (const int stored : decoder_.storedDurations()) info_.duration += shownDuration(stored);
        // Stored durations of 0 and 40 show as 100 and 40: 2 frames in 140 ms, a rate of 2000/140.
        // The test keeps zero out of the denominator.
        if (info_.duration > 0) info_.frameRate = {info_.frameCount * 1000, info_.duration};
        info_.loopCount = file.frame_count > 1 ? static_cast<int>(file.loop_count) : 1;
    }

    const MotionInfo& info() const override { return info_; }

    bool next(MotionFrame& frame) override {
        int stored = 0;
        if (!decoder_.next(frame.picture, stored)) return false;
        frame.time = time_;
        frame.duration = shownDuration(stored);
        time_ += frame.duration;
        return true;
    }

private:
    // Must stay declared before decoder_, which reads these bytes: members are built in this order
    // and destroyed in reverse.
    std::vector<std::uint8_t> owned_;
    AnimationDecoder decoder_;
    MotionInfo info_;
    std::int64_t time_ = 0;
};

}  // namespace

// 10 gives 100, while 11 stays 11.
int shownDuration(int milliseconds) { return milliseconds <= 10 ? 100 : milliseconds; }

std::unique_ptr<FrameSource> openWebpFrames(const std::string& path) {
    std::vector<std::uint8_t> bytes = platform::readWholeFile(path);
    return std::make_unique<WebpFrameSource>(std::move(bytes), std::span<const std::uint8_t>(), rgba::kNoPixelLimit);
}

std::unique_ptr<FrameSource> openWebpFrames(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    return std::make_unique<WebpFrameSource>(std::vector<std::uint8_t>(), bytes, maxPixels);
}

bool webpMoves(const std::string& path) {
    try {
        return webpMoves(platform::readWholeFile(path));
    } catch (const platform::Error&) {
        return false;
    }
}

bool webpMoves(std::span<const std::uint8_t> bytes) {
    // The demuxer's own count, so a file moves exactly when the frame source gives it
    // more than one frame (it leaves out frames a chunk count would see).
    const WebPData data{bytes.data(), bytes.size()};
    // WebPDemux gives null for a file that is cut short or malformed, which counts as not moving.
    WebPDemuxer* demuxer = WebPDemux(&data);
    const bool moving = demuxer != nullptr && WebPDemuxGetI(demuxer, WEBP_FF_FRAME_COUNT) > 1;
    WebPDemuxDelete(demuxer);
    return moving;
}

}  // namespace formats::webp
