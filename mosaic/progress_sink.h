#pragma once

namespace mosaic {

// Where a conversion reports its progress, 0 to 100: the window's progress bar, a
// test's recorder, the batch tool's terminal bar. It is told once per cell (hundreds
// of thousands of times for a large picture), so an implementation keeps the call
// cheap, for instance by returning at once when the position did not change.
// Reporting cannot fail: the conversion relies on it to finish what it started.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void setPosition(int position) noexcept = 0;

    // The same position for `cells` cells in a row (all cells of a column share one).
    // By default each cell is told on its own; a sink that needs only the latest
    // position, or a count, does it in one step.
    virtual void setPositionForCells(int position, int cells) noexcept {
        for (int i = 0; i < cells; ++i) setPosition(position);
    }
};

}  // namespace mosaic
