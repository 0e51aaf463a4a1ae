/*
 * Turns FFmpeg's error codes into words and throws them as platform errors, the form with a code
 * going through the plain one.
 */
#include "formats/video/av_failure.h"

extern "C" {
#include <libavutil/error.h>
}

#include "platform/error.h"

namespace formats::video {

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // A code FFmpeg has no text for is given by number.
    if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
    return text;
}

void failNotValid(const std::string& why) { throw platform::Error("Video file is not valid (" + why + ")"); }

void failNotValid(const std::string& what, int code) { failNotValid(what + ": " + avErrorText(code)); }

}  // namespace formats::video
