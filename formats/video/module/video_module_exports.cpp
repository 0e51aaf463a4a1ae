// The loadable video module's one exported function: the table of formats/video/ffmpeg.

#include "formats/video/ffmpeg/other_video_probe.h"
#include "formats/video/ffmpeg/stop_flag.h"
#include "formats/video/ffmpeg/video_module_table.h"
#include "formats/video/ffmpeg/video_sink.h"
#include "formats/video/ffmpeg/video_source.h"

namespace formats::video {
namespace {

// loadModule() calls this before it hands out the table, so that a stop asked for in the program
// reaches the module's reading loops.
void useStopFlag(std::atomic<bool>* flag) { videoStopFlag = flag; }

// A function pointer carries no default arguments, so this wrapper supplies rgba::kNoPixelLimit.
std::unique_ptr<FrameSource> openSource(const std::string& path) { return openVideoSource(path); }

constexpr VideoModuleTable kTable{kVideoModuleVersion, useStopFlag, probeOtherVideo, openSource, openVideoSink};

}  // namespace
}  // namespace formats::video

extern "C" __attribute__((visibility("default"))) const formats::video::VideoModuleTable* quorvex_video_module_table() {
    return &formats::video::kTable;
}
