#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/frame_pattern.h"
#include "cli/output_format.h"

namespace cli {

// One input and where its result goes.
struct BatchJob {
    std::string input;
    std::string output;
    OutputFormat format = defaultOutputFormat();
    // Set when -o names numbered stills ("frames/%05d.png"): one file a frame.
    std::optional<FramePattern> frames = std::nullopt;
};

struct Options;

// The jobs a command line asks for: -o gives one, --out-dir gives DIR/NAME.jpg (or the
// extension of --format) for each input NAME.EXT, DIR/stdin.jpg for standard input.
// Throws UsageError, before any work, when two inputs would share an output or an
// output would replace one of the inputs, when a frame pattern names a moving format,
// or when a moving format would go to standard output.
std::vector<BatchJob> planJobs(const Options& options);

}  // namespace cli
