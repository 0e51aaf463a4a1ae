#include "mosaic/progress_position.h"

#include <cmath>

namespace mosaic {

int progressPosition(int column, int sourceWidth, int blockSize) {
    // long double carries a 64-bit significand on x86-64, and each operator below
    // rounds once; nearbyintl rounds halves to even under the default rounding mode.
    long double value = static_cast<long double>(column) / static_cast<long double>(sourceWidth);
    value = value * static_cast<long double>(blockSize);
    value = value * 100.0L;
    return static_cast<int>(std::nearbyintl(value));
}

}  // namespace mosaic
