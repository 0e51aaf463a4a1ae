#include "formats/video/video_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "platform/error.h"

#ifndef QUORVEX_VIDEO_MODULE_FROM_PROGRAM_DIR
#error "QUORVEX_VIDEO_MODULE_FROM_PROGRAM_DIR: the video module's folder relative to the program's, set by the build"
#endif

namespace formats::video {
namespace {

[[noreturn]] void failNotInstalled(const std::string& why) {
    throw platform::Error("Video support is not installed (" + why + ")");
}

const VideoModuleTable& loadModule() {
    const std::string path = videoModulePath();
    if (path.empty()) failNotInstalled("the program's own file cannot be found");
    // Never unloaded: the sources, sinks and errors it hands out keep pointing into it.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) failNotInstalled(::dlerror());
    using TableFunction = const VideoModuleTable* (*)();
    const auto tableOf = reinterpret_cast<TableFunction>(::dlsym(module, QUORVEX_VIDEO_MODULE_SYMBOL));
    if (tableOf == nullptr) failNotInstalled(path + ": no " QUORVEX_VIDEO_MODULE_SYMBOL);
    const VideoModuleTable* table = tableOf();
    if (table == nullptr || table->version != kVideoModuleVersion)
        failNotInstalled(path + ": version " + (table ? std::to_string(table->version) : std::string("none")) +
                         ", this program needs " + std::to_string(kVideoModuleVersion));
    table->useStopFlag(&motionStopFlag);
    return *table;
}

}  // namespace

std::string videoModulePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute()) return {};
    // A program file replaced while it runs reads as "FILE (deleted)": its folder is still the program's.
    return (program.parent_path() / QUORVEX_VIDEO_MODULE_FROM_PROGRAM_DIR / "quorvex-video.so").lexically_normal().string();
}

const VideoModuleTable& videoModule() {
    // A failed load throws out of the initialisation, so the next use tries again.
    static const VideoModuleTable& table = loadModule();
    return table;
}

}  // namespace formats::video
