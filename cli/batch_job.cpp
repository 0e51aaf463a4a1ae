/*
 * Turns the parsed options into a list of jobs and refuses the whole list if writing one result
 * would destroy another or an input. The jobs are all built first, either one for a named output
 * or one for each input in a directory. Only then is each output file compared with the outputs
 * before it and with every input. Nothing is written here, so a refusal leaves the disk as it was.
 */
#include "cli/batch_job.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <utility>

#include "cli/options.h"
#include "platform/file_io.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The same file, whether named alike or reached through links or other spellings.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // When both exist, device and inode decide, which also catches hard links that no comparison
    // of paths would show. An output not yet written falls through to the paths.
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return fs::weakly_canonical(platform::fullPath(a)) == fs::weakly_canonical(platform::fullPath(b));
}

// Only the last extension and the directories are dropped, so x/cat.png and y/cat.bmp get the same
// output name; planJobs detects that clash.
std::string outputInDir(const std::string& dir, const std::string& input, const std::string& extension) {
    const std::string stem = input == kStandardStream ? "stdin" : fs::path(input).stem().string();
    return (fs::path(dir) / stem).string() + "." + extension;
}

// A moving format is told by its extension: the one --format names, else the format's first.
std::string extensionFor(OutputFormat format, const std::string& named) {
    return writesStills(format) || named.empty() ? extensionOf(format) : named;
}

bool isStandardStream(const std::string& name) { return name == kStandardStream; }

}  // namespace

std::vector<BatchJob> planJobs(const Options& options) {
    std::vector<BatchJob> jobs;
    const bool named = !options.format.empty();
    if (!options.output.empty()) {
        // A named format wins over the output's extension; standard output has no extension to go
        // by and takes the default.
        const OutputFormat format = named                              ? outputFormatNamed(options.format)
                                    : isStandardStream(options.output) ? defaultOutputFormat()
                                                                       : outputFormatOf(options.output);
        std::optional<FramePattern> frames = parseFramePattern(options.output);
        if (frames && !writesStills(format))
            throw UsageError("the frame pattern " + options.output + " needs a still format (png, jpg, ppm or bmp)");
        if (!writesStills(format) && isStandardStream(options.output))
            throw UsageError("moving pictures cannot be written to standard output; name a file");
        // Needs at least one input, since front() on an empty list is undefined.
        jobs.push_back({options.inputs.front(), options.output, format, std::move(frames)});
    } else {
        const OutputFormat format = named ? outputFormatNamed(options.format) : defaultOutputFormat();
        const std::string extension = extensionFor(format, options.format);
        for (const auto& input : options.inputs)
            jobs.push_back({input, outputInDir(options.outDir, input, extension), format, std::nullopt});
    }

    // Points into jobs, which must not grow from here on: a reallocation would leave the pointers
    // dangling.
    std::map<std::string, const BatchJob*> byOutput;
    for (const auto& job : jobs) {
        if (isStandardStream(job.output)) continue;
        const std::string key = fs::weakly_canonical(platform::fullPath(job.output)).string();
        // A failed emplace keeps the earlier entry, so the message can name both inputs.
        const auto [it, fresh] = byOutput.emplace(key, &job);
        if (!fresh)
            throw UsageError("inputs " + it->second->input + " and " + job.input + " would both be written to " + job.output);
        // Every input is checked, not just the job's own, as one job could overwrite a picture
        // that a later job has yet to read.
        for (const auto& input : options.inputs)
            if (!isStandardStream(input) && sameFile(input, job.output))
                throw UsageError("the output " + job.output + " would replace the input " + input);
    }
    return jobs;
}

}  // namespace cli
