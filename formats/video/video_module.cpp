#include "formats/video/video_module.h"

#include "platform/loadable_module.h"

namespace formats::video {
namespace {

constexpr platform::ModuleInfo kModule{"Video", "quorvex-video.so", QUORVEX_VIDEO_MODULE_SYMBOL, kVideoModuleVersion};

const VideoModuleTable& loadModule() {
    const VideoModuleTable& table = platform::loadModule<VideoModuleTable>(kModule);
    table.useStopFlag(&motionStopFlag);
    return table;
}

}  // namespace

std::string videoModulePath() { return platform::modulePath(kModule); }

const VideoModuleTable& videoModule() {
    // A failed load throws out of the initialisation, so the next use tries again.
    static const VideoModuleTable& table = loadModule();
    return table;
}

}  // namespace formats::video
