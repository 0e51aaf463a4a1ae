#include "formats/video/video_signatures.h"

#include "formats/video/av_failure.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace formats::video {
namespace {

bool hasAt(Bytes bytes, std::size_t offset, std::string_view text) {
    return bytes.size() >= offset + text.size() && std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool looksLikeIsoMedia(Bytes bytes) {
    if (hasAt(bytes, 4, "ftyp")) {
        // The major brands of still pictures in the same boxes.
        constexpr std::array<std::string_view, 10> kStillBrands{"heic", "heix", "heim", "heis", "hevc",
                                                                "hevx", "mif1", "msf1", "avif", "avis"};
        return std::none_of(kStillBrands.begin(), kStillBrands.end(),
                            [&](std::string_view brand) { return hasAt(bytes, 8, brand); });
    }
    for (const std::string_view atom : {"moov", "mdat", "wide", "free", "skip", "pnot"})
        if (hasAt(bytes, 4, atom)) return true;
    return false;
}

bool looksLikeMatroska(Bytes bytes) { return hasAt(bytes, 0, "\x1A\x45\xDF\xA3"); }

bool looksLikeAvi(Bytes bytes) { return hasAt(bytes, 0, "RIFF") && hasAt(bytes, 8, "AVI "); }

bool looksLikeAnimatedPng(Bytes bytes) {
    if (!hasAt(bytes, 0, "\x89PNG\r\n\x1A\n")) return false;
    // Chunks: length, type, data, CRC; the animation control comes before the first IDAT.
    std::size_t offset = 8;
    while (offset + 8 <= bytes.size()) {
        const std::uint32_t length = be32(bytes.data() + offset);
        if (hasAt(bytes, offset + 4, "IDAT")) return false;
        if (hasAt(bytes, offset + 4, "acTL"))
            return length >= 8 && offset + 12 <= bytes.size() && be32(bytes.data() + offset + 8) > 1;
        if (length > bytes.size()) return false;
        offset += 12 + static_cast<std::size_t>(length);
    }
    return false;
}

bool looksLikeOtherVideo(Bytes bytes) {
    quietLibraries();
    if (bytes.empty() || looksLikeIsoMedia(bytes) || looksLikeMatroska(bytes) || looksLikeAvi(bytes)) return false;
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
