#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/application.h"
#include "tests/app/gui_support.h"

// One application object for all tests of a program, with the window's event-loop catch.
int main(int argc, char** argv) {
    gui_test::useTestScreen("1280x1024");
    testing::InitGoogleTest(&argc, argv);
    app::Application application(argc, argv);
    return RUN_ALL_TESTS();
}
