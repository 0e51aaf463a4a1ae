#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The full path of a name: a relative name joined to the current working directory.
std::string fullPath(const std::string& name);

// Reads a whole file into memory. Fails with "Cannot open file "%s". %s" (full path,
// the system's text) when it cannot be opened or read.
std::vector<std::uint8_t> readWholeFile(const std::string& name);

}  // namespace platform
