#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

#include "platform/graphic.h"

namespace app {

// The picture as a view of the given box shows it: the image of its display rectangle
// (display_rule.h), over the background where the picture paints nothing. Only the
// pixels shown are sampled, so a huge raster costs what its box costs. A picture that
// fails to draw (a damaged JPEG) throws its failure.
QImage renderForBox(platform::Graphic& graphic, QSize box, QColor background);

// The picture at its own size, for a window that shows it whole.
QImage renderAtOwnSize(platform::Graphic& graphic, QColor background);

}  // namespace app
