#pragma once

#include "mosaic/mosaic_plan.h"
#include "pipeline/frame_pipeline.h"

namespace pipeline {

// The conversion of every frame of one size with one mosaic plan: the tile sets are
// drawn anew for every frame, in frame order, from the one generator (so a seed fixes
// the whole output), or once, at the first frame, and kept (steady tiles).
class MosaicFrames : public FrameConversion {
public:
    // Fails as the plan does, before any frame.
    MosaicFrames(const mosaic::MosaicSettings& settings, int sourceWidth, int sourceHeight, const tiles::TileTable& tileTable,
                 platform::Random& random, bool steady);

    int resultWidth() const override { return plan_.resultWidth(); }
    int resultHeight() const override { return plan_.resultHeight(); }
    int cellHeight() const override { return plan_.cellHeight(); }
    void startFrame() override;
    void drawRows(const platform::Raster& source, int firstRow, int rowCount, std::uint8_t* out,
                  std::size_t stride) const override;

private:
    mosaic::MosaicPlan plan_;
    platform::Random& random_;
    const bool steady_;
    bool chosen_ = false;
};

}  // namespace pipeline
