#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// What the command line asks for, with the window's initial choices as defaults.
struct Options {
    int symbolSize = 8;
    int brightness = 1;
    int finalSize = 1;
    int quality = 80;
    std::string sheetsDir;  // empty: the working directory, then the installed sheets
    std::optional<std::uint32_t> seed;
    int jobs = 0;  // 0: one per processor the process may run on
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> inputs;
    std::string output;  // -o
    std::string outDir;  // --out-dir
    std::string format;  // --format, as given (jpg, png, ..., mp4, gif, ...); empty: not given
    // Moving pictures: how the frames are encoded (empty: the format's defaults) and chosen.
    std::string videoCodec;
    std::optional<int> crf;
    std::string preset;
    bool audio = true;    // false: --no-audio
    bool steady = false;  // each cell keeps its tile set from frame to frame
};

// The name that stands for standard input (as INPUT) and standard output (as -o).
inline constexpr const char* kStandardStream = "-";

// A command line that cannot be followed; what() names the offending option or value.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Options parseOptions(const std::vector<std::string>& arguments);

// The files to convert at once: -j N, else one per processor the process may run on.
int jobsToRun(const Options& options);

std::string usageText();
// The help, naming the installed sheets' folder this program looks in (may be empty: unknown).
std::string helpText(const std::string& installedSheets);

}  // namespace cli
