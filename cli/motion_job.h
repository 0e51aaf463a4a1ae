#pragma once

// Jobs with moving pictures: a video or animation in, or a moving format or numbered
// stills out. The frames go through the frame pipeline (pipeline/frame_pipeline.h).

#include <cstddef>
#include <string>

#include "cli/batch_job.h"
#include "cli/batch_runner.h"
#include "cli/memory_gate.h"
#include "cli/terminal_progress.h"
#include "formats/entry/format_entry.h"
#include "tiles/tile_table.h"

namespace cli {

// The format whose frame source reads the file, told from its first bytes (and, for a
// format whose files may be stills, from its frames); nullptr for a still, standard input
// (read as a still) or a file that cannot be read (the still road then says why).
const formats::FormatEntry* movingInputFormat(const std::string& input);

// Whether the job is one for convertMotion: its input moves, or its output is a moving
// format (without a writer of stills) or numbered stills.
bool isMotionJob(const BatchJob& job);

// A moving input to a moving output or numbered stills: every frame, converted, with
// its time. A moving input to a still output: its first frame. A still input to a
// moving output or numbered stills: one frame. Fails with the message of the step that
// failed, leaving no output (the sink's temporary file, or the stills written, removed).
void convertMotion(const BatchJob& job, const RunSettings& settings, const tiles::TileTable& tileTable,
                   TerminalProgress& progress, MemoryGate* gate = nullptr);

}  // namespace cli
