// The batch runner's scheduling: memory counted before a file is read, the default
// number of jobs, and a system that gives no more threads.

#include "cli/batch_runner.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "formats/bmp/bmp_writer.h"
#include "platform/system_error.h"
#include "tests/support/test_support.h"
#include "tests/support/sanitizers.h"
#include "tiles/tile_table_builder.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

using test_support::kSanitized;

class BatchRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        tiles::buildTileTable(table_, (test_support::sourceDir() / "assets").string());
        // 6 MB of pixels: a file of that size.
        test_support::writeBytes(dir_ / "big.bmp", formats::bmp::encodeBmp24(test_support::solidRaster(1600, 1250, 0x808080)));
    }
    tiles::TileTable table_;
    test_support::TempDir dir_;
};

TEST_F(BatchRunnerTest, AFileThatCannotFitEvenAloneIsRefusedBeforeItIsRead) {
    // 4 MiB of room beside the margin: the 6 MB file is refused at its size, before its
    // bytes are taken; with room for it, the same job runs.
    std::uint64_t room = 4 * kMiB;
    int asked = 0;
    cli::MemoryGate gate(
        kMiB, [&] { return ++asked, kMiB + room; }, [] { return std::uint64_t{0}; });
    cli::TerminalProgress progress(false, 1);
    const cli::BatchJob job{(dir_ / "big.bmp").string(), (dir_ / "big.jpg").string(), cli::defaultOutputFormat()};
    cli::RunSettings settings;
    settings.seed = 1;
    EXPECT_EQ(test_support::failureOf([&] { cli::convertOne(job, settings, table_, progress, &gate); }),
              platform::systemErrorText(ENOMEM));
    EXPECT_GT(asked, 0);
    EXPECT_FALSE(fs::exists(dir_ / "big.jpg"));
    EXPECT_EQ(gate.running(), 0);
    room = 1024 * kMiB;
    EXPECT_EQ(test_support::failureOf([&] { cli::convertOne(job, settings, table_, progress, &gate); }), "(no failure)");
    EXPECT_TRUE(fs::exists(dir_ / "big.jpg"));
}

TEST_F(BatchRunnerTest, JobsRunTogetherAndAFailureLeavesTheOthers) {
    // Three at a time with the bar drawn (on standard error), large enough for each job's
    // JPEG to be encoded in stripes on the shared workers; the broken file is reported
    // and the others are written.
    std::vector<cli::BatchJob> jobs;
    for (const char* name : {"one", "two", "three", "four"}) {
        test_support::writeBytes(dir_ / (std::string(name) + ".bmp"),
                                 formats::bmp::encodeBmp24(test_support::solidRaster(800, 700, 0x204060)));
        jobs.push_back({(dir_ / (std::string(name) + ".bmp")).string(), (dir_ / (std::string(name) + ".jpg")).string(),
                        cli::defaultOutputFormat()});
    }
    test_support::writeBytes(dir_ / "broken.bmp", {'B', 'M', 1, 2, 3});
    jobs.insert(jobs.begin() + 2, {(dir_ / "broken.bmp").string(), (dir_ / "broken.jpg").string(), cli::defaultOutputFormat()});
    cli::RunSettings settings;
    settings.seed = 3;
    settings.jobs = 3;
    int failures = 0;
    {
        cli::TerminalProgress progress(true, static_cast<int>(jobs.size()));
        failures = cli::runJobs(jobs, settings, table_, progress);
    }
    EXPECT_EQ(failures, 1);
    for (const char* name : {"one", "two", "three", "four"}) EXPECT_TRUE(fs::exists(dir_ / (std::string(name) + ".jpg")));
    EXPECT_FALSE(fs::exists(dir_ / "broken.jpg"));
}

TEST(JobsToRun, OnePerProcessorTheProcessMayRunOn) {
    // The affinity mask of this thread is narrowed to two processors (as taskset does to a
    // process) and given back.
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &saved)) allowed.push_back(cpu);
    if (allowed.size() < 2) GTEST_SKIP() << "needs two processors";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (const int cpu : allowed) CPU_SET(cpu, &two);
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const int jobs = cli::jobsToRun(cli::Options{});
    cli::Options asked;
    asked.jobs = 5;
    const int given = cli::jobsToRun(asked);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(jobs, 2);
    EXPECT_EQ(given, 5);
}

TEST(BatchThreads, ARunThatGetsNoThreadsStillWritesEveryFile) {
    // Thread stacks of 4 GB in an address space of 3 GB: no thread can start. The jobs
    // are done on the one thread there is, and the picture's encoding stays in one pass.
    if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
    test_support::TempDir dir;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        test_support::writeBytes(dir / name, formats::bmp::encodeBmp24(test_support::solidRaster(900, 700, 0x406080)));
    const fs::path program = fs::path(QUORVEX_BINARY_DIR) / "cli" / "quorvex-batch";
    const std::string command = "cd '" + dir.path().string() + "' && ulimit -s 4000000 && ulimit -v 3000000 && '" +
                                program.string() + "' --sheets '" + (test_support::sourceDir() / "assets").string() +
                                "' -j 3 a.bmp b.bmp c.bmp --out-dir out >/dev/null 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << test_support::readBytes(dir / "err.txt").size() << " bytes of messages";
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) EXPECT_TRUE(fs::exists(dir / "out" / name)) << name;
}

}  // namespace
