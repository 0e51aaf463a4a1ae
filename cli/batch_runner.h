#pragma once

#include <optional>
#include <vector>

#include "cli/batch_job.h"
#include "cli/memory_gate.h"
#include "cli/motion_settings.h"
#include "cli/terminal_progress.h"
#include "mosaic/mosaic_settings.h"
#include "tiles/tile_table.h"

namespace cli {

struct RunSettings {
    mosaic::MosaicSettings mosaic;
    int quality = 80;
    std::optional<std::uint32_t> seed;
    int jobs = 1;
    MotionSettings motion;
};

// One job as the window's Open, Convert and Save would do it, on fresh rasters so that
// no earlier file shows through a transparent part of this one. Fails with the
// message of the step that failed. With a gate, the file is read and its header looked
// at, and only then does the job wait at the gate for its memory, before it decodes.
void convertOne(const BatchJob& job, const RunSettings& settings, const tiles::TileTable& tileTable, TerminalProgress& progress,
                MemoryGate* gate = nullptr);

// Converts every job, up to `jobs` at a time, each conversion with rasters of its own
// and the shared, read-only tile table; a job starts only when its estimated peak fits
// in the memory available now beside the running ones (memory_gate.h,
// memory_estimate.h). A failure is printed as "INPUT: MESSAGE" and the other jobs go
// on. Returns how many failed.
int runJobs(const std::vector<BatchJob>& jobs, const RunSettings& settings, const tiles::TileTable& tileTable,
            TerminalProgress& progress);

}  // namespace cli
