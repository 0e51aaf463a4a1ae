#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The full path of a name: a relative name joined to the current working directory.
std::string fullPath(const std::string& name);

// Bytes a reading is about to hold, told before it takes them (the file's size, and
// for a stream or a growing file each larger buffer with the one it replaces); it may
// throw to stop the reading.
using ReadingGrowth = std::function<void(std::uint64_t bytes)>;

// Reads a whole file into memory. Fails with "Cannot open file "%s". %s" (full path,
// the system's text) when it cannot be opened or read.
std::vector<std::uint8_t> readWholeFile(const std::string& name, const ReadingGrowth& growing = {});

}  // namespace platform
