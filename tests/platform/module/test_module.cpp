// A module for the loader's tests: tables of several versions, and none.

#include <cstdint>

namespace {

struct TestTable {
    std::uint32_t version;
    int (*answer)();
};

int answer() { return 42; }

constexpr TestTable kCurrent{7, answer};
constexpr TestTable kOlder{6, answer};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TestTable* quorvex_test_module_table() { return &kCurrent; }
extern "C" __attribute__((visibility("default"))) const TestTable* quorvex_test_module_older_table() { return &kOlder; }
extern "C" __attribute__((visibility("default"))) const TestTable* quorvex_test_module_no_table() { return nullptr; }
