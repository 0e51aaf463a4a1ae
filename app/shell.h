#pragma once

#include <functional>

#include "app/application.h"
#include "app/unit1.h"

namespace app {

// The program from the toolkit's start to its end, in order: the main window Form1 with
// its components, FormCreate (a failure is shown before the window appears, and the
// window opens all the same), the window shown with the focus on "Open", the event loop;
// then the window hidden, FormDestroy, the controls freed. The exit code is always 0.
// whenShown runs once the window is up (tests drive the window from there).
int runMainWindow(Application& application, const std::function<void(TForm1&)>& whenShown = {});

}  // namespace app
