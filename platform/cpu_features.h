#pragma once

// The vector instructions the fast paths may use, read once per process. Setting
// QUORVEX_FORCE_SCALAR=1 in the environment turns every one of them off, so that the
// plain paths run (and are tested) on a machine that has them all; every fast path
// must give the same bytes as its plain form.
namespace platform {

struct CpuFeatures {
    bool sse2 = false;
    bool ssse3 = false;
    bool avx2 = false;
};

const CpuFeatures& cpuFeatures();

// Whether the environment forced the plain paths for this process.
bool scalarForced();

}  // namespace platform
