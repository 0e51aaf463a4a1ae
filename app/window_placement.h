#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace app {

// A designed outer rectangle (frame and title bar included) fitted into an available
// area: unchanged when the area holds it; otherwise moved, along each direction only as
// far as needed, and then, where it is still larger than the area, shrunk to the area.
QRect fittedFrame(const QRect& designed, const QRect& available);

// Gives a top-level window its designed place and client size, unless the outer
// rectangle they make with the designed frame (the frame's real size is known only once
// the window is shown) does not fit the available area of the screen at that place, at
// the scale the desktop uses (Qt's device-independent pixels): then the fitted
// rectangle, its client smaller by the designed frame. What the window shows inside
// stays as designed; a smaller client area scrolls.
void placeWindow(QWidget& window, QPoint designedPlace, QSize designedClient, QSize designedOuter);

}  // namespace app
