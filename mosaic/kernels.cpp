/*
 * Picks the inner loops for this processor and maps block and symbol sizes to their table slots.
 */
#include "mosaic/kernels.h"

#include <stdexcept>

#include "platform/cpu_features.h"

namespace mosaic::detail {

int blockSizeSlot(int blockSize) {
    switch (blockSize) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    default: throw std::logic_error("block size outside the settings' choices");
    }
}

int symbolSizeSlot(int symbolSize) {
    switch (symbolSize) {
    case 4: return 0;
    case 8: return 1;
    case 16: return 2;
    default: throw std::logic_error("symbol size outside the settings' choices");
    }
}

namespace {

// The order matters: each later set overwrites entries of the earlier ones, and whatever it does
// not provide keeps the form already there.
Kernels choose() {
    Kernels chosen;
    addPlainLevelKernels(chosen);
    addPlainRowWriters(chosen);
    const platform::CpuFeatures& features = platform::cpuFeatures();
    if (features.sse2) {
        addSse2LevelKernels(chosen);
        addSse2RowWriters(chosen);
    }
    if (features.ssse3) addSsse3LevelKernels(chosen);
    return chosen;
}

}  // namespace

const Kernels& kernels() {
    // A local static is initialised once even if several threads arrive together, and the table is
    // only read afterwards.
    static const Kernels chosen = choose();
    return chosen;
}

}  // namespace mosaic::detail
