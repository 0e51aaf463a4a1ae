/*
 * Turns FFmpeg's error codes and log lines into words for the program's own exceptions.
 * quietLibraries() installs a log callback once for the process; from then on each error line
 * replaces the one before it in a variable of the logging thread. takeLibraryError() reads that
 * variable and empties it.
 */
#include "formats/video/ffmpeg/av_failure.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/error.h"

namespace formats::video {

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
    return text;
}

void failNotValid(const std::string& why) { throw platform::Error("Video file is not valid (" + why + ")"); }

void failNotValid(const std::string& what, int code) { failNotValid(what + ": " + avErrorText(code)); }

namespace {

thread_local std::string lastLibraryError;

void keepErrorLine(void* context, int level, const char* format, std::va_list arguments) {
    // FFmpeg's levels grow as messages matter less, so this drops warnings and chatter, which
    // would otherwise overwrite the error.
    if (level > AV_LOG_ERROR) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // The line may start with the context's name in brackets.
    if (!text.empty() && text.front() == '[') {
        // "[libx264 @ 0x55d0] bad value" is kept as "bad value".
        const auto end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    if (!text.empty()) lastLibraryError = text;
}

}  // namespace

void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(keepErrorLine); });
}

std::string takeLibraryError() { return std::exchange(lastLibraryError, std::string()); }

}  // namespace formats::video
