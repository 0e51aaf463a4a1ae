#pragma once

#include <functional>

#include "app/application.h"
#include "app/unit1.h"

namespace app {

// The program from the toolkit's start to its end, in order: the main window Form1 with
// its components, FormCreate (a failure is shown before the window appears, and the
// window opens all the same), the window shown with the focus on "Open", the event loop;
// then the window hidden, FormDestroy, the controls freed. The exit code is always 0.
// A picture given (the command line's file) opens once the window has been painted, as
// "Open" would open it; without one the program starts as it always does. whenShown
// runs once the window is up (tests drive the window from there).
int runMainWindow(Application& application, const QString& picture = {}, const std::function<void(TForm1&)>& whenShown = {});

// The picture named on the command line (quorvex FILE), as a full name: the first
// argument, a path or a file:// address; empty when there is none.
QString pictureFromCommandLine(const QStringList& arguments);

}  // namespace app
