#pragma once

// Loads the video module (FFmpeg's libraries and the code that uses them) the first time a
// video is probed, opened or written, so a program that never meets one never loads them.

#include <string>

#include "formats/video/ffmpeg/video_module_table.h"

namespace formats::video {

// Where the module is looked for: the one file quorvex-video.so in the programs' module
// folder (platform/loadable_module.h), never from the environment or the working directory.
std::string videoModulePath();

// The module's table, loaded on first use and kept for the program's life; it has been given
// the program's stop flag. Fails with "Video support is not installed (<why>)" when the module
// cannot be loaded, lacks its table or is of another build.
const VideoModuleTable& videoModule();

}  // namespace formats::video
