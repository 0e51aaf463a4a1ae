#include "formats/video/video_entry.h"

#include <array>

#include "formats/entry/motion.h"
#include "formats/video/video_module.h"
#include "formats/video/video_signatures.h"
#include "platform/error.h"

namespace formats::video {
namespace {

std::unique_ptr<FrameSource> openSource(const std::string& path) { return videoModule().openSource(path); }

template <Container container>
std::unique_ptr<FrameSink> openSink(const std::string& path, const MotionInfo& info, const MotionOptions& options) {
    return videoModule().openSink(path, container, info, options);
}

// Asked last, after every other entry has said no: only then is the module loaded. Without it
// the file is simply not taken for a video, and the caller's own message stands.
bool looksLikeOtherVideo(Bytes bytes) {
    if (bytes.empty() || looksLikeIsoMedia(bytes) || looksLikeMatroska(bytes) || looksLikeAvi(bytes)) return false;
    const VideoModuleTable* module = nullptr;
    try {
        module = &videoModule();
    } catch (const platform::Error&) {
        return false;
    }
    return module->probeOtherVideo(bytes);
}

constexpr std::array kMp4Extensions{Extension{"mp4", ""}, Extension{"m4v", ""}};
constexpr std::array kQuickTimeExtensions{Extension{"mov", ""}, Extension{"qt", ""}};
constexpr std::array kMatroskaExtensions{Extension{"mkv", ""}};
constexpr std::array kWebmExtensions{Extension{"webm", ""}};
constexpr std::array kAviExtensions{Extension{"avi", ""}};
constexpr std::array kApngExtensions{Extension{"apng", ""}};
constexpr std::array kOtherExtensions{Extension{"ts", ""},  Extension{"m2ts", ""}, Extension{"mts", ""}, Extension{"flv", ""},
                                      Extension{"mpg", ""}, Extension{"mpeg", ""}, Extension{"ogv", ""}, Extension{"3gp", ""},
                                      Extension{"wmv", ""}, Extension{"asf", ""}};

// MP4 and QuickTime share their boxes, Matroska and WebM their EBML: the first entry of each
// pair tells both, and any of FFmpeg's demuxers reads what is opened.
constexpr MotionReader kIsoReader{looksLikeIsoMedia, openSource};
constexpr MotionReader kMatroskaReader{looksLikeMatroska, openSource};
constexpr MotionReader kAviReader{looksLikeAvi, openSource};
constexpr MotionReader kApngReader{looksLikeAnimatedPng, openSource};
constexpr MotionReader kOtherReader{looksLikeOtherVideo, openSource, nullptr, true};
constexpr MotionWriter kMp4Writer{openSink<Container::Mp4>};
constexpr MotionWriter kQuickTimeWriter{openSink<Container::QuickTime>};
constexpr MotionWriter kMatroskaWriter{openSink<Container::Matroska>};
constexpr MotionWriter kWebmWriter{openSink<Container::WebM>};

}  // namespace

const FormatEntry kMp4Entry{"MP4", kMp4Extensions, false, nullptr, nullptr, &kIsoReader, &kMp4Writer};
const FormatEntry kQuickTimeEntry{"QuickTime", kQuickTimeExtensions, false, nullptr, nullptr, &kIsoReader, &kQuickTimeWriter};
const FormatEntry kMatroskaEntry{"Matroska", kMatroskaExtensions, false, nullptr, nullptr, &kMatroskaReader, &kMatroskaWriter};
const FormatEntry kWebmEntry{"WebM", kWebmExtensions, false, nullptr, nullptr, &kMatroskaReader, &kWebmWriter};
const FormatEntry kAviEntry{"AVI", kAviExtensions, false, nullptr, nullptr, &kAviReader, nullptr};
const FormatEntry kApngEntry{"APNG", kApngExtensions, false, nullptr, nullptr, &kApngReader, nullptr};
const FormatEntry kOtherVideoEntry{"Video", kOtherExtensions, false, nullptr, nullptr, &kOtherReader, nullptr};

}  // namespace formats::video
