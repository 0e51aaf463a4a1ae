// The memory the process may have: the machine, its control groups (v1 and v2, read in
// folders laid out as /proc and /sys/fs/cgroup) and its address-space limit.

#include "platform/memory_limits.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
// Both units are 64 bits wide, so products such as 16 * kGiB can't overflow an int.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Makes the parent folders first, since an ofstream doesn't create them, and replaces what the
// file held, so a test can lay the same file again.
void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A machine of 16 GiB with 12 GiB available, and the process's own groups.
class MemoryLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The figures are in units of 1024 bytes: 16777216 kB is 16 GiB and 12582912 kB is 12 GiB.
        // MemFree is far smaller, so a reader that took it for the available memory would fail the
        // 12 GiB checks.
        put(root_ / "proc/meminfo", "MemTotal:       16777216 kB\nMemFree:         1000 kB\nMemAvailable:   12582912 kB\n");
    }
    platform::MemorySources sources() const { return {(root_ / "proc").string(), (root_ / "cgroup").string(), false}; }
    // Lines have the form id:controllers:path. Version 2 has id 0 and no controllers, as in
    // "0::/job".
    void ownGroups(const std::string& lines) { put(root_ / "proc/self/cgroup", lines); }
    // A v2 group: memory.max ("max" or bytes) and memory.current, and a memory.stat when given.
    void v2Group(const std::string& path, const std::string& max, std::uint64_t current, const std::string& stat = "") {
        // An empty path puts the files in the top folder itself, which the container test relies
        // on.
        const fs::path folder = root_ / "cgroup" / path;
        put(folder / "memory.max", max + "\n");
        put(folder / "memory.current", std::to_string(current) + "\n");
        // Without stat text no file is written, so those tests also cover a group that has no
        // memory.stat.
        if (!stat.empty()) put(folder / "memory.stat", stat);
    }
    void v1Group(const std::string& path, std::uint64_t limit, std::uint64_t usage, const std::string& stat = "") {
        // In version 1 the memory controller has a tree of its own, here below cgroup/memory.
        const fs::path folder = root_ / "cgroup/memory" / path;
        put(folder / "memory.limit_in_bytes", std::to_string(limit) + "\n");
        put(folder / "memory.usage_in_bytes", std::to_string(usage) + "\n");
        if (!stat.empty()) put(folder / "memory.stat", stat);
    }
    // cgroup.controllers is what marks a folder as the top of a version 2 tree; without it the
    // groups below are not read, as a later case checks.
    void v2Top(const std::string& below = "") { put(root_ / "cgroup" / below / "cgroup.controllers", "cpu memory pids\n"); }

    test_support::TempDir root_;
};

TEST_F(MemoryLimitsTest, WithoutGroupsTheMachineSays) {
    const platform::MemoryLimits limits = platform::readMemoryLimits(sources());
    EXPECT_EQ(limits.total, 16 * kGiB);
    EXPECT_EQ(limits.available, 12 * kGiB);
    EXPECT_FALSE(platform::readControlGroupLimits(sources()));
}

TEST_F(MemoryLimitsTest, AVersionTwoGroupLimitsWhatIsAvailable) {
    v2Top();
    ownGroups("0::/ci/job\n");
    // 1536 MiB less the 400 MiB in use leaves 1136 MiB. The folder ci above the job gets no memory
    // files, so a level without them must not upset the result.
    v2Group("ci/job", std::to_string(1536 * kMiB), 400 * kMiB);
    const platform::MemoryLimits limits = platform::readMemoryLimits(sources());
    EXPECT_EQ(limits.total, 1536 * kMiB);
    EXPECT_EQ(limits.available, 1136 * kMiB);
}

// Each level has its own limit and its own usage, so the room has to be worked out per level. In
// the third case the leaf has 2048 - 300 = 1748 MiB left but its parent only 1280 - 1024 = 256
// MiB, and the parent decides. With "max" on both levels the machine's figures stand.
TEST_F(MemoryLimitsTest, TheTightestLevelUpThePathCounts) {
    struct Case {
        const char* name;
        std::string leafMax;
        std::string parentMax;
        std::uint64_t total;
        std::uint64_t available;
    };
    // The leaf uses 300 MiB, its parent (leaf and siblings) 1 GiB.
    const Case cases[] = {
        {"leaf limited, parent max", std::to_string(2 * kGiB), "max", 2 * kGiB, 2 * kGiB - 300 * kMiB},
        {"leaf max, parent limited", "max", std::to_string(3 * kGiB / 2), 3 * kGiB / 2, kGiB / 2},
        {"both, the parent tighter in room", std::to_string(2 * kGiB), std::to_string(5 * kGiB / 4), 5 * kGiB / 4, kGiB / 4},
        {"both max", "max", "max", 16 * kGiB, 12 * kGiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree of the case before must go, or its files could still count. The self/cgroup
        // file lies outside it and is simply overwritten.
        fs::remove_all(root_ / "cgroup");
        v2Top("unified");  // a hybrid machine: v2 below unified/
        // The version 1 memory line has no cgroup/memory folder behind it, so the limits have to
        // come from the version 2 line.
        ownGroups("4:memory:/\n0::/system.slice/build.scope\n");
        v2Group("unified/system.slice/build.scope", c.leafMax, 300 * kMiB);
        v2Group("unified/system.slice", c.parentMax, kGiB);
        const platform::MemoryLimits limits = platform::readMemoryLimits(sources());
        EXPECT_EQ(limits.total, c.total);
        EXPECT_EQ(limits.available, c.available);
    }
}

TEST_F(MemoryLimitsTest, AVersionOneGroupLimitsWhatIsAvailable) {
    // The memory controller may share its line with others; "no limit" is near 2^63.
    ownGroups("12:pids:/\n4:cpu,memory:/docker/abc\n0::/\n");
    // The group uses 1048576000 bytes, of which 200000000 are inactive file pages. That leaves
    // 848576000 in real use and 1610612736 - 848576000 = 762036736 bytes available.
    v1Group("docker/abc", 1536 * kMiB, 1000 * kMiB, "cache 100\ntotal_inactive_file 200000000\n");
    // This value is 2^63 - 4096. It is far above the machine's 16 GiB, so the parent must not
    // change the result although it uses 5 GiB.
    v1Group("docker", 9223372036854771712u, 5 * kGiB);
    const platform::MemoryLimits limits = platform::readMemoryLimits(sources());
    EXPECT_EQ(limits.total, 1536 * kMiB);
    EXPECT_EQ(limits.available, 1536 * kMiB - (1000 * kMiB - 200000000)) << "file pages it could drop count as free";
}

TEST_F(MemoryLimitsTest, FilePagesTheGroupCouldDropCountAsFree) {
    v2Top();
    ownGroups("0::/job\n");
    // 629145600 bytes are 600 MiB, which join the 10 MiB below the limit. The exact comparison
    // also shows that the anon and active_file amounts are not counted as free. The key has no
    // total_ prefix here, unlike in version 1.
    v2Group("job", std::to_string(kGiB), kGiB - 10 * kMiB, "anon 1000\nactive_file 5\ninactive_file 629145600\n");
    EXPECT_EQ(platform::readMemoryLimits(sources()).available, 10 * kMiB + 600 * kMiB);
}

TEST_F(MemoryLimitsTest, AContainerWhoseTopIsItsOwnGroup) {
    // self/cgroup names the group from the host's top; inside the container the mount
    // shows that group as its top, so the named folders are not there.
    v2Top();
    ownGroups("0::/kubepods/pod1/container2\n");
    // The limit lies in the top folder and kubepods is never created, so the reader has to fall
    // back to the top to find 1 GiB - 100 MiB = 924 MiB.
    v2Group("", std::to_string(kGiB), 100 * kMiB);
    const platform::MemoryLimits limits = platform::readMemoryLimits(sources());
    EXPECT_EQ(limits.total, kGiB);
    EXPECT_EQ(limits.available, kGiB - 100 * kMiB);
}

TEST_F(MemoryLimitsTest, MissingOrUnreadableFilesSayNothing) {
    struct Case {
        const char* name;
        // Runs after the cleaning in the loop, so each case starts from nothing but meminfo and
        // lays only what its name says.
        std::function<void()> lay;
    };
    const Case cases[] = {
        {"no self/cgroup", [&] { v2Top(); }},
        {"no memory.current",
         [&] {
             v2Top();
             ownGroups("0::/job\n");
             // A limit of 1000 bytes would be unmistakable in the totals, so the machine's 16 GiB
             // shows that a limit without its usage is dropped.
             put(root_ / "cgroup/job/memory.max", "1000\n");
         }},
        {"no v2 top (controllers file missing)",
         [&] {
             ownGroups("0::/job\n");
             v2Group("job", "1000", 10);
         }},
        {"garbage in memory.max",
         [&] {
             v2Top();
             ownGroups("0::/job\n");
             v2Group("job", "lots", 10);
         }},
        {"a v1 line without the memory controller",
         [&] {
             // The files below cgroup/memory/job are well formed. Only the controller name keeps
             // them out: cpuset is not memory.
             ownGroups("3:cpuset:/job\n");
             v1Group("job", 1000, 10);
         }},
        {"a broken line", [&] { ownGroups("garbage\n0:\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_ / "cgroup");
        // This file is outside the cgroup folder and needs its own removal, or the first case
        // would find lines left by another layout.
        fs::remove(root_ / "proc/self/cgroup");
        c.lay();
        EXPECT_FALSE(platform::readControlGroupLimits(sources()));
        const platform::MemoryLimits limits = platform::readMemoryLimits(sources());
        EXPECT_EQ(limits.total, 16 * kGiB);
        EXPECT_EQ(limits.available, 12 * kGiB);
    }
}

TEST_F(MemoryLimitsTest, AMachineThatDoesNotSayGivesItsPhysicalMemory) {
    // With no meminfo nothing tells available from total, so both must be the same figure. Its
    // size depends on the real machine, hence only a lower bound.
    fs::remove(root_ / "proc/meminfo");
    const platform::MemoryLimits limits = platform::readMemoryLimits(sources());
    EXPECT_GT(limits.total, 64 * kMiB);
    EXPECT_EQ(limits.available, limits.total);
}

TEST(MemoryLimits, TheAddressSpaceLimitCounts) {
    // A limit 1 GiB above the address space in use now leaves about 1 GiB; the limit is
    // given back at the end (a soft limit may go up again to the hard one).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    // The first field of statm is the whole mapped size in pages, which is what RLIMIT_AS bounds;
    // the resident size would be too low.
    statm >> pages;
    const std::uint64_t inUse = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGE_SIZE));
    const std::uint64_t before = platform::readMemoryLimits().available;
    // A soft limit can't be set above the hard one, so setrlimit would fail. The skip comes before
    // anything is changed.
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < inUse + kGiB) GTEST_SKIP() << "the hard limit is lower";
    rlimit tight = saved;
    tight.rlim_cur = inUse + kGiB;
    // From here until the limit is given back only the reading takes place. The checks wait until
    // afterwards, so that none of them allocates or returns early under the tight limit.
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const platform::MemoryLimits limits = platform::readMemoryLimits();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    EXPECT_EQ(limits.addressSpaceLimit, inUse + kGiB);
    EXPECT_LE(limits.addressSpaceFree, kGiB);
    // Up to 64 MiB may have been mapped since statm was read, so the free figure may fall that far
    // short of 1 GiB.
    EXPECT_GT(limits.addressSpaceFree, kGiB - 64 * kMiB);
    // Only a process that began without a soft limit can expect the "no limit" figure, UINT64_MAX.
    if (saved.rlim_cur == RLIM_INFINITY) {
        EXPECT_EQ(platform::readMemoryLimits().addressSpaceFree, UINT64_MAX) << "the limit given back";
    }
    EXPECT_GT(before, 2 * kGiB) << "the memory is the machine's";
}

}  // namespace
