#include "formats/video/ffmpeg/other_video_probe.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "formats/video/ffmpeg/av_failure.h"

namespace formats::video {

bool probeOtherVideo(Bytes bytes) {
    quietLibraries();
    if (bytes.empty()) return false;
    // The demuxers' probes read up to AVPROBE_PADDING_SIZE bytes past the end, which must be zero.
    std::vector<std::uint8_t> padded(bytes.begin(), bytes.end());
    padded.resize(bytes.size() + AVPROBE_PADDING_SIZE, 0);
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = padded.data();
    probe.buf_size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    probe.mime_type = "";
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    if (format == nullptr || score <= AVPROBE_SCORE_RETRY) return false;
    const std::string_view name = format->name;
    // The ISO, Matroska and AVI demuxers' files are the entries above's to tell (HEIF stills among them).
    if (name.starts_with("mov,") || name.starts_with("matroska") || name == "avi") return false;
    constexpr std::array<std::string_view, 8> kStills{"image2", "gif", "apng", "webp", "tty", "ico", "bmp", "png"};
    if (name.ends_with("_pipe") || name.find("image2") != std::string_view::npos) return false;
    return std::none_of(kStills.begin(), kStills.end(), [&](std::string_view still) { return name == still; });
}

}  // namespace formats::video
