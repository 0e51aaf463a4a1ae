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

// Keeps FFmpeg's libraries from printing: their last error line on this thread is kept
// instead, for a message that needs their reason. Called before any use of them.
void quietLibraries();

// The last error line the libraries logged on this thread since the last call, or empty.
std::string takeLibraryError();

}  // namespace formats::video
