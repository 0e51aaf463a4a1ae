#pragma once

#include <cstdint>

#include <QImage>
#include <QTransform>

#include "formats/metafile/record.h"

namespace formats::metafile {

// Where the records land: device units (those of the reference device an enhanced
// metafile was made on) map onto target pixels through deviceToTarget; the fixed mapping
// modes use the reference device's size in pixels and millimetres.
struct PlaySetup {
    QTransform deviceToTarget;
    Point referencePixels{1, 1};
    Point referenceMillimetres{1, 1};
    std::uint32_t handleCount = 1;
    // A placeable Windows metafile has no viewport of its own: the player's starts here.
    Point viewportOrigin{0, 0};
    Point viewportExtent{1, 1};
    bool drawText = true;  // text needs fonts, which need a QGuiApplication
};

// How much drawing one play may do. Filling costs Qt's scan converter about one unit for
// every device row an edge crosses, so a hostile file of spiky polygons could keep it busy
// for minutes; the budget cuts the playing short instead.
struct PlayBudget {
    std::int64_t points = 4'000'000;
    // Fill and stroke work (edge-row crossings weighted by edges a row, painted area / 16,
    // stroked pixels), glyphs, blitted pixels / 16: about 2 s of the worst kind of
    // filling. The player adds room for about forty fills of the whole target.
    std::int64_t work = 40'000'000;
};

// What a play did, for callers and tests that want to know.
struct PlayResult {
    std::int64_t recordsPlayed = 0;
    std::int64_t workDone = 0;
    bool cutShort = false;
};

// Plays the records onto the image (whose pixels are the target's own), painting only
// what the records paint.
PlayResult playRecords(RecordSource& records, QImage& target, const PlaySetup& setup, PlayBudget budget = {});

}  // namespace formats::metafile
