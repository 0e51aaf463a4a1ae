#pragma once

#include <exception>
#include <string>

#include "app/error_box.h"
#include "platform/failure_message.h"

namespace app {

// The shell's one catch: a failure that escapes a handler ends it and reaches the error
// box, with its message (a std::bad_alloc as "Out of system resources"); the caller (the
// event loop, start-up, shut-down) goes on.
template <typename Handler>
void runGuarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        showErrorBox(platform::failureMessage(failure));
    }
}

// The same for work done inside a paint: the box opens after the paint has finished.
template <typename Handler>
void runGuardedInPaint(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        showErrorBoxLater(platform::failureMessage(failure));
    }
}

}  // namespace app
