/*
 * Creates the application object first, then runs the main window with the command line's picture.
 */
#include "app/application.h"
#include "app/shell.h"

int main(int argc, char** argv) {
    app::Application application(argc, argv);
    return app::runMainWindow(application, app::pictureFromCommandLine(application.arguments()));
}
