#include "formats/webp/webp_frame_source.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "formats/webp/webp_animation.h"
#include "platform/file_io.h"

namespace formats::webp {
namespace {

class WebpFrameSource final : public FrameSource {
public:
    WebpFrameSource(std::vector<std::uint8_t> owned, std::span<const std::uint8_t> bytes, std::uint64_t maxPixels)
        : owned_(std::move(owned)), decoder_(owned_.empty() ? bytes : owned_, maxPixels) {
        const WebPAnimInfo& file = decoder_.info();
        info_.width = decoder_.width();
        info_.height = decoder_.height();
        info_.timeBase = kWebpTimeBase;
        info_.frameCount = file.frame_count;
        for (int frame = 1; frame <= static_cast<int>(file.frame_count); ++frame)
            info_.duration += shownDuration(decoder_.storedDuration(frame));
        if (info_.duration > 0) info_.frameRate = {info_.frameCount * 1000, info_.duration};
        info_.loopCount = file.frame_count > 1 ? static_cast<int>(file.loop_count) : 1;
    }

    const MotionInfo& info() const override { return info_; }

    bool next(MotionFrame& frame) override {
        if (!decoder_.next(frame.picture)) return false;
        ++shown_;
        frame.time = time_;
        frame.duration = shownDuration(decoder_.storedDuration(shown_));
        time_ += frame.duration;
        return true;
    }

private:
    std::vector<std::uint8_t> owned_;
    AnimationDecoder decoder_;
    MotionInfo info_;
    int shown_ = 0;
    std::int64_t time_ = 0;
};

std::uint32_t le32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
}

// Walks the RIFF chunks, reading `count` bytes at an offset through `read` (false past
// the end), and counts the animation frames up to two.
bool movesIn(const std::function<bool(std::uint64_t at, std::uint8_t* out, std::size_t count)>& read) {
    std::uint8_t head[12];
    if (!read(0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0) return false;
    const std::uint64_t end = std::uint64_t{le32(head + 4)} + 8;
    int frames = 0;
    for (std::uint64_t at = 12; at + 8 <= end;) {
        std::uint8_t chunk[8];
        if (!read(at, chunk, sizeof chunk)) return false;
        if (std::memcmp(chunk, "ANMF", 4) == 0 && ++frames == 2) return true;
        const std::uint64_t size = le32(chunk + 4);
        at += 8 + size + (size & 1);  // a chunk of odd size is padded
    }
    return false;
}

}  // namespace

int shownDuration(int milliseconds) { return milliseconds <= 10 ? 100 : milliseconds; }

std::unique_ptr<FrameSource> openWebpFrames(const std::string& path) {
    std::vector<std::uint8_t> bytes = platform::readWholeFile(path);
    return std::make_unique<WebpFrameSource>(std::move(bytes), std::span<const std::uint8_t>(), rgba::kNoPixelLimit);
}

std::unique_ptr<FrameSource> openWebpFrames(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    return std::make_unique<WebpFrameSource>(std::vector<std::uint8_t>(), bytes, maxPixels);
}

bool webpMoves(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    const bool moving = movesIn([file](std::uint64_t at, std::uint8_t* out, std::size_t count) {
        return fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(out, 1, count, file) == count;
    });
    std::fclose(file);
    return moving;
}

bool webpMoves(std::span<const std::uint8_t> bytes) {
    return movesIn([bytes](std::uint64_t at, std::uint8_t* out, std::size_t count) {
        if (at > bytes.size() || bytes.size() - at < count) return false;
        std::memcpy(out, bytes.data() + at, count);
        return true;
    });
}

}  // namespace formats::webp
