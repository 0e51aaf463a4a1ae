#pragma once

#include <exception>
#include <string>

namespace platform {

// The one failure type of the program: it carries the message exactly as the
// user reads it (before the error box adds its final ".").
class Error : public std::exception {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}

    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace platform
