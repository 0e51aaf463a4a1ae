#pragma once

#include <string>

#include <jerror.h>

#include "platform/error.h"
#include "platform/failure_message.h"

namespace formats::jpeg {

// libjpeg's fatal errors as the user reads them: its message code, never its text. Its
// out-of-memory code says what every other place says when memory runs out.
inline std::string jpegFailureMessage(int code) {
    if (code == JERR_OUT_OF_MEMORY) return platform::kOutOfSystemResources;
    return "JPEG error #" + std::to_string(code);
}

[[noreturn]] inline void throwJpegError(int code) { throw platform::Error(jpegFailureMessage(code)); }

}  // namespace formats::jpeg
