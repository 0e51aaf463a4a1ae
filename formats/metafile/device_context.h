#pragma once

// Inside the player: the state of the device context (the mapping from logical units to
// target pixels, modes and colours, the selected objects, the current position and the
// clip), the records that only change it, and the states SaveDc keeps.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QPointF>
#include <QRegion>
#include <QTransform>

#include "formats/metafile/gdi.h"
#include "formats/metafile/gdi_objects.h"
#include "formats/metafile/player.h"
#include "formats/metafile/record.h"

namespace formats::metafile {

struct DcState {
    int mapMode = kMmText;
    QPointF windowOrg{0, 0};
    QPointF windowExt{1, 1};
    QPointF viewportOrg{0, 0};
    QPointF viewportExt{1, 1};
    QTransform world;
    PenObject pen;
    BrushObject brush{kBsSolid, 0xFFFFFF, 0, {}};
    FontObject font;
    int bkMode = kBkOpaque;
    std::uint32_t bkColor = 0xFFFFFF;
    std::uint32_t textColor = 0;
    int polyFillMode = kFillAlternate;
    int rop2 = kRop2CopyPen;
    std::uint32_t textAlign = 0;
    // Logical units added to every character's advance, and spread over the break
    // characters of every string (as many breaks as given share the extra).
    std::int32_t charExtra = 0;
    std::int32_t breakExtra = 0;
    std::int32_t breakCount = 0;
    int arcDirection = kArcCounterClockwise;
    QPointF position{0, 0};  // logical
    bool hasClip = false;
    QRegion clip;  // target pixels
};

// Logical units to target pixels: the world transform, then the window-to-viewport
// mapping, then device units to target pixels.
QTransform pageTransform(const DcState& s);
inline QTransform fullTransform(const DcState& s, const PlaySetup& setup) {
    return s.world * pageTransform(s) * setup.deviceToTarget;
}

// The records that only change the state: mapping, world transform, modes, colours.
// False for an operation they do not cover.
bool applyToState(DcState& s, const PlaySetup& setup, Op op, const PointArgs& a);
bool applyToState(DcState& s, const PlaySetup& setup, Op op, const ValueArgs& a);
bool applyToState(DcState& s, const PlaySetup& setup, Op op, const ScaleArgs& a);
bool applyToState(DcState& s, Op op, const TransformArgs& a);

// The states SaveDc keeps, at most kMaxSavedStates of them (further saves are ignored).
class SavedStates {
public:
    static constexpr std::size_t kMaxSavedStates = 1024;

    void save(const DcState& s);
    // The state RestoreDc brings back, dropping it and those above it: a positive level
    // counts from the bottom (1 is the first saved), a negative one back from the top.
    // Nothing for 0 or a level out of range.
    std::optional<DcState> restore(std::int32_t level);

private:
    std::vector<DcState> states_;
};

}  // namespace formats::metafile
