#pragma once

#include <memory>

#include "formats/entry/format_entry.h"
#include "mosaic/mosaic_plan.h"
#include "mosaic/mosaic_settings.h"
#include "pipeline/source_rows.h"
#include "tiles/tile_table.h"

namespace pipeline {

// The plan for a source of this size, or null when the settings or the size make none:
// then the whole conversion is the road, and it fails at the place and with the message
// the user knows.
std::unique_ptr<mosaic::MosaicPlan> planFor(const mosaic::MosaicSettings& settings, int sourceWidth, int sourceHeight,
                                            const tiles::TileTable& tileTable);

// Writes the mosaic of a plan whose tiles are chosen through the writer's row-wise entry:
// the writer asks for stripes of whole cell rows, each drawn from the source once its rows
// are there, so the result is never held whole. The file is the one the writer makes of
// the whole conversion's result. Fails with the writer's, the sink's or the source's
// failure, and only after the source's decoding ended without one.
void writeMosaic(const mosaic::MosaicPlan& plan, SourceRows& source, const formats::Writer& writer, int quality,
                 const formats::ByteSink& sink);

}  // namespace pipeline
