#pragma once

#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "platform/error.h"

namespace platform {

// The one message for memory or another resource of the system running out where the
// system gives no text of its own: a block the standard library could not get
// (std::bad_alloc), a thread that could not be started, libjpeg's out-of-memory code.
inline constexpr const char* kOutOfSystemResources = "Out of system resources";

// What a failure says to the user (before the error box adds its "."): the program's own
// message, the one above for resources running out, else the exception's text.
inline std::string failureMessage(const std::exception& failure) {
    if (const auto* error = dynamic_cast<const Error*>(&failure)) return error->message();
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return kOutOfSystemResources;
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
        const int code = system->code().value();
        if (system->code().category() == std::generic_category() || system->code().category() == std::system_category())
            if (code == EAGAIN || code == ENOMEM) return kOutOfSystemResources;
    }
    return failure.what();
}

}  // namespace platform
