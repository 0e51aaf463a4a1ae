#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// Creates or replaces the file `name`, used exactly as given (no extension is added),
// so that it holds exactly `bytes`.
//
// The bytes go to a new file beside the target, which then takes the target's place
// in one rename: whatever fails on the way (a full disk included), an existing file
// keeps its whole old content and no stray file stays behind. A replaced file keeps
// its permission bits; a new one gets 0666 less the umask. A name that is a symbolic
// link writes the file the link points to, and the link stays.
//
// Fails with "Cannot create file "%s". %s" (the full path of the name as given, the
// system's text), also for a folder, a read-only file, or anything else that is not a
// regular file.
void writeFile(const std::string& name, std::span<const std::uint8_t> bytes);

}  // namespace platform
