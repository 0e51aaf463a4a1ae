#include "platform/cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool forcedByEnvironment() {
    const char* value = std::getenv("QUORVEX_FORCE_SCALAR");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

CpuFeatures detect() {
    CpuFeatures features;
    if (forcedByEnvironment()) return features;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
#if defined(__SSE2__)
    features.sse2 = true;  // the code is built for it, so every processor that runs it has it
#endif
    features.ssse3 = __builtin_cpu_supports("ssse3");
    features.avx2 = __builtin_cpu_supports("avx2");
#endif
    return features;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = detect();
    return features;
}

bool scalarForced() {
    static const bool forced = forcedByEnvironment();
    return forced;
}

}  // namespace platform
