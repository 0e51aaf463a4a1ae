#include "platform/system_error.h"

#include <cstring>

namespace platform {

std::string systemErrorText(int errorCode) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    std::string result = text != nullptr ? text : "";
    while (!result.empty()) {
        const char last = result.back();
        if (last != ' ' && last != '\t' && last != '\r' && last != '\n' && last != '.') break;
        result.pop_back();
    }
    return result;
}

}  // namespace platform
