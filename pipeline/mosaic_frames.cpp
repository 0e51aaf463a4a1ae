/*
 * Adapts one mosaic plan to the frame pipeline: startFrame chooses the tiles on the calling
 * thread, and drawRows then forwards each stripe to the plan.
 */
#include "pipeline/mosaic_frames.h"

namespace pipeline {
namespace {

// A frame's progress is told by frames, not cells.
class NoProgress : public mosaic::ProgressSink {
public:
    void setPosition(int) noexcept override {}
    void setPositionForCells(int, int) noexcept override {}
};

}  // namespace

MosaicFrames::MosaicFrames(const mosaic::MosaicSettings& settings, int sourceWidth, int sourceHeight,
                           const tiles::TileTable& tileTable, platform::Random& random, bool steady)
    : plan_(settings, sourceWidth, sourceHeight, tileTable), random_(random), steady_(steady) {}

void MosaicFrames::startFrame() {
    if (steady_ && chosen_) return;
    NoProgress progress;
    plan_.chooseTiles(random_, progress);
    // Set only after the choice has succeeded, so with steady tiles a choice that threw is not
    // mistaken for a finished one.
    chosen_ = true;
}

void MosaicFrames::drawRows(const platform::Raster& source, int firstRow, int rowCount, std::uint8_t* out,
                            std::size_t stride) const {
    plan_.drawRows(source, firstRow, rowCount, out, stride);
}

}  // namespace pipeline
