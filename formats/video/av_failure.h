#pragma once

// How the video wrapper names a failure: the library's own words for its error codes.

#include <string>

namespace formats::video {

// av_strerror's text for an error code of FFmpeg's libraries.
std::string avErrorText(int code);

// "Video file is not valid (<why>)".
[[noreturn]] void failNotValid(const std::string& why);

// "Video file is not valid (<what>: <the library's words for code>)".
[[noreturn]] void failNotValid(const std::string& what, int code);

}  // namespace formats::video
