#pragma once

// For the tests of the loadable modules: one test of the running test program run again in a
// copy of the program placed in a fresh folder, with whatever the case puts where the copy
// looks for its module.

#include <filesystem>
#include <string>

namespace test_support {

struct ChildRun {
    int status = -1;  // as pclose gives it
    std::string output;
};

// Copies this program to <fresh folder>/bin/, copies `placed` to `placeFromProgram` (relative
// to the copy's folder; nothing is put there when `placed` is empty) and runs the copy's test
// `testName` with the environment variable `variable` set to `value`, from `workingDir`.
ChildRun runTestInMovedCopy(const std::string& testName, const std::filesystem::path& placeFromProgram,
                            const std::filesystem::path& placed, const std::string& variable, const std::string& value,
                            const std::filesystem::path& workingDir);

}  // namespace test_support
