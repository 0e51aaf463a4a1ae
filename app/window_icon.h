#pragma once

#include <QIcon>

namespace app {

// The program's 32 x 32, 16-colour icon, built into the program; empty when the build
// found no icon file.
QIcon applicationIcon();

}  // namespace app
