/*
 * Copies the running test program into a fresh folder, puts a module beside it if asked, and runs
 * one test there through the shell, collecting output and status.
 */
#include "tests/support/moved_program.h"

#include <cstdio>

#include "tests/support/test_support.h"

namespace test_support {

namespace fs = std::filesystem;

ChildRun runTestInMovedCopy(const std::string& testName, const fs::path& placeFromProgram, const fs::path& placed,
                            const std::string& variable, const std::string& value, const fs::path& workingDir) {
    // The link names the program file whatever the working directory.
    const fs::path program = fs::read_symlink("/proc/self/exe");
    TempDir dir;
    const fs::path copy = dir / "bin" / program.filename();
    fs::create_directories(copy.parent_path());
    fs::copy_file(program, copy);
    if (!placed.empty()) {
        const fs::path place = (copy.parent_path() / placeFromProgram).lexically_normal();
        fs::create_directories(place.parent_path());
        fs::copy_file(placed, place);
    }
    // The child inherits this directory. Declared after dir, it is restored before the folder is
    // removed.
    ScopedWorkingDirectory inWorkingDir(workingDir);
    const std::string command = variable + "='" + value + "' '" + copy.string() + "' --gtest_filter=" + testName + " 2>&1";
    ChildRun run;
    FILE* child = ::popen(command.c_str(), "r");
    // The run then keeps status -1 and no output.
    if (child == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) run.output.append(buffer, n);
    run.status = ::pclose(child);
    return run;
}

}  // namespace test_support
