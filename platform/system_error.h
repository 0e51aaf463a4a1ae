#pragma once

#include <string>

namespace platform {

// The system's text for an error number, without trailing blanks, line breaks and
// full stops, as the program's messages quote it.
std::string systemErrorText(int errorCode);

}  // namespace platform
