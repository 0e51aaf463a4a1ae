#pragma once

#include <QApplication>

namespace app {

// The busy cursor over the whole application for the life of the object: set when a
// long piece of work starts, and restored when it ends, by a failure as well.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace app
