#pragma once

#include <string>
#include <vector>

#include "cli/output_format.h"

namespace cli {

// One input and where its result goes.
struct BatchJob {
    std::string input;
    std::string output;
    OutputFormat format = defaultOutputFormat();
};

struct Options;

// The jobs a command line asks for: -o gives one, --out-dir gives DIR/NAME.jpg (or the
// extension of --format) for each input NAME.EXT, DIR/stdin.jpg for standard input.
// Throws UsageError, before any work, when two inputs would share an output or an
// output would replace one of the inputs.
std::vector<BatchJob> planJobs(const Options& options);

}  // namespace cli
