#pragma once

// Inside the players: every QPainter setting that a drawing record depends on, set all
// together before each drawing record from what that record draws with, so that nothing
// one record needed (a hatch's background, a blit's raster operation, a blend's opacity)
// is left in the painter for the next. Clip and transform are the players' own: each sets
// its clip before each record, and a transform other than its own only inside a record.

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPointF>

namespace formats::metafile {

struct PainterState {
    QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
    QPen pen{Qt::NoPen};
    QBrush brush{Qt::NoBrush};
    // Opaque fills the background of hatches, of dashed pens' gaps and of every string's
    // box in Qt's text drawing; the metafile player fills an opaque string's box itself.
    Qt::BGMode backgroundMode = Qt::TransparentMode;
    QColor background{Qt::white};
    QPointF brushOrigin{0, 0};
    double opacity = 1;
};

// Sets a painter to a state, each setting only where it differs from the state set
// before (the raster engine redoes its fill set-up for every brush, pen or origin given).
class PainterStateSetter {
public:
    void set(QPainter& painter, const PainterState& state);
    // The painter was begun again: every setting is set next time.
    void forget() { known_ = false; }

private:
    PainterState current_;
    bool known_ = false;
};

}  // namespace formats::metafile
