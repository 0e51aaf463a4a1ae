#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Where the system tells about memory; tests hand over folders laid out the same way.
struct MemorySources {
    std::string proc = "/proc";              // meminfo, self/cgroup, self/statm
    std::string cgroups = "/sys/fs/cgroup";  // v2 at its top or in unified/, v1 in memory/
    bool addressSpace = true;                // also heed this process's RLIMIT_AS
};

// What this process may have: memory, as the tightest of the machine and its control
// groups says, and address space, as its RLIMIT_AS says. Running out of address space
// fails a mapping or an allocation with a message and kills nothing, so it is kept apart:
// it needs no margin for the system.
struct MemoryLimits {
    std::uint64_t total;                           // the most memory it could ever hold
    std::uint64_t available;                       // what it could be given now without swapping or being killed
    std::uint64_t addressSpaceLimit = UINT64_MAX;  // none: UINT64_MAX
    std::uint64_t addressSpaceFree = UINT64_MAX;   // the limit less the address space in use
};

// Reads the limits:
//  - the machine: MemTotal and MemAvailable of meminfo (the physical memory when it
//    does not say);
//  - each control group from the process's own (in self/cgroup) up to the top of its
//    hierarchy, v2 (memory.max, "max" for none, less memory.current) and v1
//    (memory.limit_in_bytes less memory.usage_in_bytes); a level whose folder or files
//    are missing says nothing. File pages the group could drop (inactive_file of
//    memory.stat) count as free, as the kernel reclaims them before it kills;
//  - the address-space limit less the address space in use (self/statm).
MemoryLimits readMemoryLimits(const MemorySources& sources = {});

// The limit and free room of the process's control groups alone (none when no group limits it).
std::optional<MemoryLimits> readControlGroupLimits(const MemorySources& sources);

}  // namespace platform
