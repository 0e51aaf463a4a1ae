#pragma once

#include <optional>
#include <vector>

#include "cli/batch_job.h"
#include "cli/terminal_progress.h"
#include "mosaic/mosaic_settings.h"
#include "tiles/tile_table.h"

namespace cli {

struct RunSettings {
    mosaic::MosaicSettings mosaic;
    int quality = 80;
    std::optional<std::uint32_t> seed;
    int jobs = 1;
};

// One job as the window's Open, Convert and Save would do it, on fresh rasters so that
// no earlier file shows through a transparent part of this one. Fails with the
// message of the step that failed.
void convertOne(const BatchJob& job, const RunSettings& settings, const tiles::TileTable& tileTable,
                TerminalProgress& progress);

// Converts every job, `jobs` at a time, each conversion with rasters of its own and
// the shared, read-only tile table. A failure is printed as "INPUT: MESSAGE" and the
// other jobs go on. Returns how many failed.
int runJobs(const std::vector<BatchJob>& jobs, const RunSettings& settings, const tiles::TileTable& tileTable,
            TerminalProgress& progress);

}  // namespace cli
