#pragma once

// What the loadable video module (the code of this folder with FFmpeg's libraries, built as
// quorvex-video.so) offers the program: one table, taken from its one exported function. The
// program and the module are built together by the same compiler, so C++ types pass as they
// are; the version only tells a module left from another build apart.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/entry/format_entry.h"
#include "formats/entry/motion.h"
#include "formats/video/ffmpeg/video_sink.h"

namespace formats::video {

// Raised whenever the table or anything passed through it changes.
inline constexpr std::uint32_t kVideoModuleVersion = 1;

struct VideoModuleTable {
    std::uint32_t version;  // first, so any module's can be read
    // Makes the module's readers and writers stop on the program's flag; called once, first.
    void (*useStopFlag)(std::atomic<bool>* flag);
    bool (*probeOtherVideo)(Bytes firstBytes);
    std::unique_ptr<FrameSource> (*openSource)(const std::string& path);
    std::unique_ptr<FrameSink> (*openSink)(const std::string& path, Container container, const MotionInfo& info,
                                           const MotionOptions& options);
};

}  // namespace formats::video

// The module's one exported symbol.
#define QUORVEX_VIDEO_MODULE_SYMBOL "quorvex_video_module_table"
extern "C" const formats::video::VideoModuleTable* quorvex_video_module_table();
