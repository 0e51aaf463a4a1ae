/*
 * Works out how many bytes of memory the process may use and how many of them are still free.
 * Control group files, the machine's own figures and, on request, the address space limit are read
 * as text or through system calls. The group walk narrows one shared pair of numbers, the smallest
 * limit and the smallest free amount met so far, and the machine's figures narrow it further. A
 * source that cannot be read or parsed mostly leaves that pair as it was, so a missing file
 * loosens the answer instead of failing.
 */
#include "platform/memory_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Being the largest value, it is the neutral start for every std::min here, and it also stands in
// for products that would overflow.
constexpr std::uint64_t kUnlimited = UINT64_MAX;
// cgroup v1 writes "no limit" as the largest page count in bytes, near 2^63.
constexpr std::uint64_t kV1NoLimit = std::uint64_t{1} << 62;

std::optional<std::string> readText(const std::string& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The whole text must be one decimal number once outer blanks are trimmed: "4096\n" gives 4096,
// while "max", an empty text or a value beyond 64 bits gives nothing.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> readNumber(const std::string& path) {
    const auto text = readText(path);
    return text ? parseNumber(*text) : std::nullopt;
}

// The value of the line "name value" (memory.stat) or "name: value kB" (meminfo).
std::optional<std::uint64_t> fieldOf(const std::string& text, std::string_view name) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0) continue;
        std::string_view rest = std::string_view(line).substr(name.size());
        if (rest.front() == ':') rest.remove_prefix(1);
        // A blank must follow the name, so a longer field name that merely starts with it is
        // passed over.
        if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t')) continue;
        const bool kib = rest.size() >= 3 && rest.substr(rest.size() - 3) == " kB";
        if (kib) rest.remove_suffix(3);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        const auto value = parseNumber(rest);
        if (!value) return std::nullopt;
        // "MemTotal: 2048 kB" becomes 2097152 bytes; a product that would overflow becomes
        // kUnlimited instead of wrapping to a small number.
        return kib ? (*value > UINT64_MAX / 1024 ? kUnlimited : *value * 1024) : *value;
    }
    return std::nullopt;
}

// The two minima are kept apart because different groups may set them: a limit of 8 with 7 used
// and a limit of 4 with 1 used give a total of 4 but only 1 available.
struct Tightest {
    std::uint64_t total = kUnlimited;
    std::uint64_t available = kUnlimited;
    void take(std::uint64_t limit, std::uint64_t used) {
        total = std::min(total, limit);
        available = std::min(available, limit > used ? limit - used : 0);
    }
};

// What a group has in use that it could not give back: its charge less the file pages
// it would drop first.
std::uint64_t heldBy(std::uint64_t usage, const std::string& folder, std::string_view inactiveFileField) {
    const auto stat = readText(folder + "/memory.stat");
    const auto inactive = stat ? fieldOf(*stat, inactiveFileField) : std::nullopt;
    // The two figures are read at different moments, so inactive pages may reach or exceed the
    // usage; the result is then 0, not a wrapped difference. Without the field the full usage
    // counts.
    return inactive && *inactive < usage ? usage - *inactive : (inactive ? 0 : usage);
}

struct Hierarchy {
    std::string top;  // the folder where the hierarchy is mounted
    bool v2;
};

// Visits the group at `path` below the hierarchy's top and each of its parents up to the
// top itself. A folder that does not exist is passed over: in a container the top is often
// the container's own group, while self/cgroup names it from the host's top.
void eachLevel(const Hierarchy& hierarchy, std::string path, Tightest& tightest) {
    // For "/a/b" this visits top/a/b, top/a and then top. A parent's limit binds its children too,
    // so stopping at the first limit found could miss a tighter one.
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const std::string folder = hierarchy.top + (path == "/" ? "" : path);
        if (hierarchy.v2) {
            const auto max = readText(folder + "/memory.max");
            const auto limit = max ? parseNumber(*max) : std::nullopt;  // "max": none
            const auto current = readNumber(folder + "/memory.current");
            // Both numbers are needed; a level that lacks either one does not narrow the result.
            if (limit && current) tightest.take(*limit, heldBy(*current, folder, "inactive_file"));
        } else {
            const auto limit = readNumber(folder + "/memory.limit_in_bytes");
            const auto usage = readNumber(folder + "/memory.usage_in_bytes");
            if (limit && usage && *limit < kV1NoLimit) tightest.take(*limit, heldBy(*usage, folder, "total_inactive_file"));
        }
        if (path == "/" || path.empty()) return;
        const auto slash = path.find_last_of('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Lines of both cgroup versions narrow the same result. It stays at kUnlimited when the process's
// group list cannot be read or no level sets a limit.
Tightest controlGroups(const MemorySources& sources) {
    Tightest tightest;
    const auto own = readText(sources.proc + "/self/cgroup");
    if (!own) return tightest;
    std::istringstream lines(*own);
    std::string line;
    while (std::getline(lines, line)) {
        // "hierarchy:controllers:path"; v2 has hierarchy 0 and no controllers.
        const auto first = line.find(':');
        // A missing first colon is carried over as npos, so the one test below rejects lines
        // lacking either colon.
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (path.empty() || path.front() != '/') continue;
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            // The v2 tree may be mounted at the top or under "unified" beside v1 trees; the first
            // folder holding cgroup.controllers is taken.
            for (const std::string& top : {sources.cgroups, sources.cgroups + "/unified"})
                if (exists(top + "/cgroup.controllers")) {
                    eachLevel({top, true}, path, tightest);
                    break;
                }
            continue;
        }
        // One v1 line can name several controllers, as in "cpu,memory", so the list is split and
        // compared by whole names.
        std::istringstream names(controllers);
        std::string name;
        while (std::getline(names, name, ','))
            if (name == "memory") eachLevel({sources.cgroups + "/memory", false}, path, tightest);
    }
    return tightest;
}

std::uint64_t pageBytes() {
    const long size = ::sysconf(_SC_PAGE_SIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

// Fills the address space fields only when a soft limit is set, and leaves them untouched
// otherwise. The first number of statm is the mapped size in pages: 65536 pages of 4096 bytes
// under a 1 GiB limit leave 768 MiB free.
void addressSpace(const MemorySources& sources, MemoryLimits& limits) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    const auto statm = readText(sources.proc + "/self/statm");
    std::uint64_t pages = 0;
    if (statm) {
        const auto blank = statm->find(' ');
        pages = parseNumber(statm->substr(0, blank)).value_or(0);
    }
    // Dividing first detects a product that would overflow; the use then counts as unlimited and
    // nothing is left free.
    const std::uint64_t inUse = pages > UINT64_MAX / pageBytes() ? kUnlimited : pages * pageBytes();
    limits.addressSpaceLimit = static_cast<std::uint64_t>(limit.rlim_cur);
    limits.addressSpaceFree = limits.addressSpaceLimit > inUse ? limits.addressSpaceLimit - inUse : 0;
}

}  // namespace

// Reports the groups' limits alone; a total still at kUnlimited means that none was found.
std::optional<MemoryLimits> readControlGroupLimits(const MemorySources& sources) {
    const Tightest tightest = controlGroups(sources);
    if (tightest.total == kUnlimited) return std::nullopt;
    return MemoryLimits{tightest.total, tightest.available};
}

MemoryLimits readMemoryLimits(const MemorySources& sources) {
    Tightest tightest = controlGroups(sources);
    const auto meminfo = readText(sources.proc + "/meminfo");
    std::optional<std::uint64_t> machine = meminfo ? fieldOf(*meminfo, "MemTotal") : std::nullopt;
    // Without MemTotal the physical page count is used, and if that fails too, the machine sets no
    // bound.
    if (!machine) {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        machine = pages > 0 ? static_cast<std::uint64_t>(pages) * pageBytes() : kUnlimited;
    }
    const auto available = meminfo ? fieldOf(*meminfo, "MemAvailable") : std::nullopt;
    tightest.total = std::min(tightest.total, *machine);
    tightest.available = std::min(tightest.available, available.value_or(*machine));
    // The total and the available figure can come from different sources, so the latter is capped
    // to keep it within the total.
    MemoryLimits limits{tightest.total, std::min(tightest.available, tightest.total)};
    if (sources.addressSpace) addressSpace(sources, limits);
    return limits;
}

}  // namespace platform
