#pragma once

namespace mosaic {

// The three values of one conversion: S 4, 8 or 16, M 1, 2 or 4, F 1, 2 or 4.
struct MosaicSettings {
    int symbolSize = 8;        // S: the side of a cell in result pixels
    int brightnessFactor = 1;  // M
    int finalScale = 1;        // F: result size over source size in each direction

    // d: the side, in source pixels, of the block one cell stands for.
    int blockSize() const { return symbolSize / finalScale; }
    // D: what a cell's sample sum is divided by. Both products first, then one
    // truncating division, so S = 4, F = 4 gives 1 at M = 2 and 0 at M = 4.
    int levelDivisor() const { return (3 * symbolSize * symbolSize) / (brightnessFactor * finalScale * finalScale); }
};

}  // namespace mosaic
