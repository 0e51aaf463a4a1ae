// The loader both modules go through: each way a module can be wrong is named with its path,
// and a sound one gives its table.

#include "platform/loadable_module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

#if !defined(QUORVEX_TEST_MODULE) || !defined(QUORVEX_MODULE_BUILD_DIR)
#error "QUORVEX_TEST_MODULE, QUORVEX_MODULE_BUILD_DIR: the loader tests' module and the modules' folder, set by the build"
#endif

namespace {

namespace fs = std::filesystem;

struct TestTable {
    std::uint32_t version;
    int (*answer)();
};

platform::ModuleInfo info(const char* symbol, std::uint32_t version) {
    return {"Testing", "quorvex-test-module.so", symbol, version};
}

TEST(LoadableModule, EachWrongModuleIsNamedWithItsPathAndWhy) {
    test_support::TempDir dir;
    const std::string notLibrary = (test_support::sourceDir() / "tests/data/png/rgb8.png").string();
    const std::string missing = (dir / "missing.so").string();
    const std::string module = QUORVEX_TEST_MODULE;
    const std::string someLibrary = "/lib/x86_64-linux-gnu/libz.so.1";
    ASSERT_TRUE(fs::exists(someLibrary));
    const struct {
        const char* what;
        std::string path;
        platform::ModuleInfo module;
        std::string message;  // its start, and for a library the loader refused, a word of its own after the path
    } cases[] = {
        {"missing", missing, info("quorvex_test_module_table", 7),
         "Testing support is not installed (" + missing + ": cannot open shared object file"},
        {"not a library", notLibrary, info("quorvex_test_module_table", 7),
         "Testing support is not installed (" + notLibrary + ": invalid ELF header"},
        {"another library", someLibrary, info("quorvex_test_module_table", 7),
         "Testing support is not installed (" + someLibrary + ": no quorvex_test_module_table)"},
        {"another version", module, info("quorvex_test_module_older_table", 7),
         "Testing support is not installed (" + module + ": version 6, this program needs 7)"},
        {"the program is newer", module, info("quorvex_test_module_table", 8),
         "Testing support is not installed (" + module + ": version 7, this program needs 8)"},
        {"no table", module, info("quorvex_test_module_no_table", 7),
         "Testing support is not installed (" + module + ": version none, this program needs 7)"},
        {"the program's own file not found", "", info("quorvex_test_module_table", 7),
         "Testing support is not installed (the program's own file cannot be found)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = test_support::failureOf([&] { platform::loadModule<TestTable>(c.module, c.path); });
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
}

TEST(LoadableModule, ASoundModuleGivesItsTable) {
    const TestTable& table = platform::loadModule<TestTable>(info("quorvex_test_module_table", 7), QUORVEX_TEST_MODULE);
    EXPECT_EQ(table.version, 7u);
    EXPECT_EQ(table.answer(), 42);
    // Loaded again, the same module and table.
    EXPECT_EQ(&platform::loadModule<TestTable>(info("quorvex_test_module_table", 7), QUORVEX_TEST_MODULE), &table);
}

// Looked for beside the program only, whatever the working directory: in the build tree, the
// folder the build puts the modules in, for a program one folder below the tree's top.
TEST(LoadableModule, LookedForFromTheProgramsOwnFolder) {
    const platform::ModuleInfo module = info("quorvex_test_module_table", 7);
    const fs::path expected = fs::path(QUORVEX_MODULE_BUILD_DIR) / "quorvex-test-module.so";
    EXPECT_EQ(platform::modulePath(module), expected.lexically_normal().string());
    test_support::TempDir elsewhere;
    test_support::ScopedWorkingDirectory moved(elsewhere.path());
    EXPECT_EQ(platform::modulePath(module), expected.lexically_normal().string());
}

}  // namespace
