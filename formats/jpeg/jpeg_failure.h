#pragma once

#include <string>

#include "platform/error.h"

namespace formats::jpeg {

// libjpeg's fatal errors as the user reads them: its message code, never its text.
[[noreturn]] inline void throwJpegError(int code) { throw platform::Error("JPEG error #" + std::to_string(code)); }

}  // namespace formats::jpeg
