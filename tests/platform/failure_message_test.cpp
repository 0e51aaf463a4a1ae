// One message for memory and other resources running out; no exception's own name shown.

#include "platform/failure_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Runs the callable and passes whatever std::exception it throws to failureMessage. The handler
// takes a reference to the base class, so the real type (bad_alloc, system_error) is still there
// to be told apart.
std::string messageOf(const std::function<void()>& fail) {
    try {
        fail();
    } catch (const std::exception& failure) {
        return platform::failureMessage(failure);
    }
    // Equals no expected message, so a case that stops throwing fails its comparison.
    return "(no failure)";
}

TEST(FailureMessage, RunningOutIsSaidOneWay) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string message;
    };
    // Running out comes as two type families: bad_alloc, from which bad_array_new_length derives,
    // and system_error, told apart by its code. The codes come from both the generic and the
    // system category. For other codes the text is what() itself, which puts the given "lock"
    // before the code's own message.
    const Case cases[] = {
        {"the program's own", [] { throw platform::Error("Bitmap image is not valid"); }, "Bitmap image is not valid"},
        {"a block the library could not get", [] { throw std::bad_alloc(); }, "Out of system resources"},
        {"an array too long", [] { throw std::bad_array_new_length(); }, "Out of system resources"},
        {"a thread not started", [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
         "Out of system resources"},
        {"no memory for a thread", [] { throw std::system_error(ENOMEM, std::system_category()); }, "Out of system resources"},
        {"another system failure", [] { throw std::system_error(std::make_error_code(std::errc::invalid_argument), "lock"); },
         "lock: Invalid argument"},
        {"another failure", [] { throw std::runtime_error("std failure"); }, "std failure"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.fail), c.message) << c.name;
}

}  // namespace
