#include <gtest/gtest.h>

#include <cstdlib>

#include "app/application.h"

// One application object for all tests of a program, with the window's event-loop catch.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    app::Application application(argc, argv);
    return RUN_ALL_TESTS();
}
