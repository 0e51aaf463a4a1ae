#pragma once

#include "app/controls.h"
#include "mosaic/progress_sink.h"

namespace app {

// The progress bar as a conversion's progress sink: each new position is painted at
// once; a position already shown costs nothing (a conversion reports once per cell).
class ProgressBarSink : public mosaic::ProgressSink {
public:
    explicit ProgressBarSink(TProgressBar& bar) : bar_(bar) {}

    void setPosition(int position) noexcept override {
        if (position != bar_.position()) bar_.setPosition(position);
    }

    void setPositionForCells(int position, int cells) noexcept override {
        if (cells > 0) setPosition(position);
    }

private:
    TProgressBar& bar_;
};

}  // namespace app
