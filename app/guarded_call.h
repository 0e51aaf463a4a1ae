#pragma once

#include <exception>
#include <string>

#include "app/error_box.h"
#include "platform/error.h"

namespace app {

// The shell's one catch: a failure that escapes a handler ends it and reaches the error
// box; the caller (the event loop, start-up, shut-down) goes on.
template <typename Handler>
void runGuarded(Handler&& handler) {
    try {
        handler();
    } catch (const platform::Error& error) {
        showErrorBox(error.message());
    } catch (const std::exception& error) {
        showErrorBox(error.what());
    }
}

// The same for work done inside a paint: the box opens after the paint has finished.
template <typename Handler>
void runGuardedInPaint(Handler&& handler) {
    try {
        handler();
    } catch (const platform::Error& error) {
        showErrorBoxLater(error.message());
    } catch (const std::exception& error) {
        showErrorBoxLater(error.what());
    }
}

}  // namespace app
