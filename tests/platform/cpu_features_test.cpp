// The processor-feature check: the switch in the environment turns every vector path off,
// and without it the check reports what the processor has.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/cpu_features.h"

namespace {

using platform::cpuFeatures;

// Each case runs in a fresh process (the check is read once per process), with the
// variable set to the value given before anything reads it.
int featuresInFreshProcess(const char* value, bool expectNone) {
    if (value == nullptr)
        unsetenv("QUORVEX_FORCE_SCALAR");
    else
        setenv("QUORVEX_FORCE_SCALAR", value, 1);
    const platform::CpuFeatures& features = cpuFeatures();
    const bool none = !features.sse2 && !features.ssse3 && !features.avx2;
    if (expectNone) return none && platform::scalarForced() ? 0 : 1;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    const bool asProcessor = features.ssse3 == static_cast<bool>(__builtin_cpu_supports("ssse3")) &&
                             features.avx2 == static_cast<bool>(__builtin_cpu_supports("avx2"));
#if defined(__SSE2__)
    if (!features.sse2) return 1;
#endif
    return asProcessor && !platform::scalarForced() ? 0 : 1;
#else
    return none ? 0 : 1;
#endif
}

struct SwitchCase {
    const char* value;
    bool none;
};

class ScalarSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(ScalarSwitch, DecidesWhichPathsRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SwitchCase c = GetParam();
    EXPECT_EXIT(std::exit(featuresInFreshProcess(c.value, c.none)), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Values, ScalarSwitch,
                         ::testing::Values(SwitchCase{"1", true}, SwitchCase{"yes", true}, SwitchCase{nullptr, false},
                                           SwitchCase{"0", false}, SwitchCase{"", false}));

}  // namespace
