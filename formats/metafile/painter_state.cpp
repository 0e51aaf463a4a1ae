/*
 * Brings a painter to a wanted state by comparing it with a copy of the last one set, so the copy
 * holds only while the same painter is used and nothing else changes these settings.
 */
#include "formats/metafile/painter_state.h"

namespace formats::metafile {

void PainterStateSetter::set(QPainter& painter, const PainterState& state) {
    if (!known_ || state.composition != current_.composition) painter.setCompositionMode(state.composition);
    if (!known_ || state.pen != current_.pen) painter.setPen(state.pen);
    if (!known_ || state.brush != current_.brush) painter.setBrush(state.brush);
    if (!known_ || state.backgroundMode != current_.backgroundMode) painter.setBackgroundMode(state.backgroundMode);
    if (!known_ || state.background != current_.background) painter.setBackground(state.background);
    if (!known_ || state.brushOrigin != current_.brushOrigin) painter.setBrushOrigin(state.brushOrigin);
    if (!known_ || state.opacity != current_.opacity) painter.setOpacity(state.opacity);
    current_ = state;
    // Until this is set, current_ holds mere defaults and the comparisons are bypassed.
    known_ = true;
}

}  // namespace formats::metafile
