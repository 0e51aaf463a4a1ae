#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cli/output_format.h"
#include "platform/file_replace.h"
#include "platform/raster.h"

namespace cli {

// Makes the folder --out-dir names, and its parents, when missing. Fails with
// "Cannot create folder "%s". %s" (its full path, the system's text), also when
// the name is taken by something that is not a folder.
void createOutputFolder(const std::string& folder);

// Where a job's output names, written in pieces as they are made: standard output for
// "-" (each piece as it comes, or "Cannot write to standard output. %s" with the
// system's text, for instance when the reader of a pipe has gone; what was written
// before a failure stays written there), else the file,
// replaced safely (platform::FileReplacement): it takes the old file's place only at
// commit(), and a target dropped before that leaves the old file whole and no new file.
class OutputTarget {
public:
    explicit OutputTarget(const std::string& output);

    void write(std::span<const std::uint8_t> bytes);
    void commit();

private:
    std::optional<platform::FileReplacement> file_;
};

// Encodes the result in the format and writes it where the output names, each piece as
// the format's writer hands it over: a JPEG as the encoder makes it, so its whole file is
// never held in memory; the other formats are encoded whole first.
void writeResult(const std::string& output, const platform::Raster& result, OutputFormat format, int quality);

}  // namespace cli
