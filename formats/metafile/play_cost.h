#pragma once

// Inside the player: the cost model of its budget, so that a hostile file is cut short
// instead of keeping the scan converter busy for minutes.

#include <cstdint>

#include <QPainterPath>
#include <QPointF>

#include "formats/metafile/player.h"

namespace formats::metafile {

// A glyph costs about as much as filling 250 edge-row crossings (measured: 50,000 glyphs
// take 0.13 s).
constexpr std::int64_t kGlyphWork = 250;

// What is left of a play's budget, and what drawing a path into a target costs.
class PlayMeter {
public:
    // The budget, with room for painting about forty times the area of a target of this
    // size on top: painting area is cheap but not free.
    PlayMeter(PlayBudget budget, int columns, int rows);

    // Takes the cost from the budget; false once the budget is spent (and from then on).
    bool spend(std::int64_t points, std::int64_t work);
    bool exhausted() const { return exhausted_; }
    std::int64_t workDone() const { return initialWork_ - left_.work; }
    PlayBudget left() const { return left_; }

    // Filling costs about one unit for every row an edge crosses, and more the more edges
    // a row holds (measured: a 1,000-spike polygon over 2,000 rows takes 3 s, a 5,000-spike
    // one 31 s), so the crossings are weighted by the square root of edges a row.
    std::int64_t fillWork(const QPainterPath& path) const;
    // A thin pen costs its length in pixels; a wide one is stroked into a shape and filled.
    std::int64_t strokeWork(const QPainterPath& path, double penWidth) const;

private:
    double rowSpan(QPointF a, QPointF b) const;
    double columnSpan(QPointF a, QPointF b) const;

    PlayBudget left_;
    std::int64_t initialWork_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    bool exhausted_ = false;
};

// Reads and plays records until the end record, the source's end, or the budget is spent
// (checked after each record, so the record that spends it is drawn whole).
template <typename Record, typename Source, typename IsEnd, typename Play>
PlayResult playUntilSpent(Source& records, const PlayMeter& meter, IsEnd isEnd, Play play) {
    PlayResult result;
    Record r;
    while (records.next(r)) {
        if (isEnd(r)) break;
        play(r);
        ++result.recordsPlayed;
        if (meter.exhausted()) {
            result.cutShort = true;
            break;
        }
    }
    result.workDone = meter.workDone();
    return result;
}

}  // namespace formats::metafile
