#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace cli {

// Makes the folder --out-dir names, and its parents, when missing. Fails with
// "Cannot create folder "%s". %s" (its full path, the system's text), also when
// the name is taken by something that is not a folder.
void createOutputFolder(const std::string& folder);

// Writes a result where a job's output names: standard output for "-" (everything, or
// "Cannot write to standard output. %s" with the system's text, for instance when the
// reader of a pipe has gone), else the file, replaced safely (platform::writeFile).
void writeOutput(const std::string& output, std::span<const std::uint8_t> bytes);

}  // namespace cli
