#pragma once

#include <string>

namespace platform {

// A failure's message as the user reads it: with "." appended when it is not empty
// and its last character's code is greater than 46 (the code of "."), so messages
// ending in ".", ")", "!", ",", "-" or a blank stay as they are.
inline std::string messageAsShown(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > 46) return message + ".";
    return message;
}

}  // namespace platform
