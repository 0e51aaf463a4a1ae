/*
 * Works by pull: the writer's encodeRows calls back for a stripe, and the callback waits for the
 * source rows it depends on before the plan draws them.
 */
#include "pipeline/streamed_mosaic.h"

#include <algorithm>
#include <stdexcept>

namespace pipeline {

std::unique_ptr<mosaic::MosaicPlan> planFor(const mosaic::MosaicSettings& settings, int sourceWidth, int sourceHeight,
                                            const tiles::TileTable& tileTable) {
    // Failures derived from std::exception, running out of memory included, become null, so the
    // caller does not learn the reason here.
    try {
        return std::make_unique<mosaic::MosaicPlan>(settings, sourceWidth, sourceHeight, tileTable);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void writeMosaic(const mosaic::MosaicPlan& plan, SourceRows& source, const formats::Writer& writer, int quality,
                 const formats::ByteSink& sink) {
    if (writer.encodeRows == nullptr) throw std::invalid_argument("writeMosaic: a writer that takes rows");
    const formats::RowSource rows{plan.resultWidth(), plan.resultHeight(), plan.cellHeight(),
                                  [&](int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) {
                                      // At least one row: the raster of a source being decoded is there once its first row is.
                                      const platform::Raster& pixels =
                                          source.waitFor(std::max(1, plan.sourceRowsFor(firstRow + rowCount)));
                                      plan.drawRows(pixels, firstRow, rowCount, out, stride);
                                  }};
    writer.encodeRows(rows, quality, sink);
    // The sink may already have received the whole file by now, so the output counts as complete
    // only if this returns without throwing.
    source.finish();
}

}  // namespace pipeline
