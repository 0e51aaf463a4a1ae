#pragma once

namespace mosaic {

// The three choices of one conversion, read from the selected item indices of the
// "Symbol size", "Brightness" and "Final size" radio groups.
struct MosaicSettings {
    int symbolSize = 8;        // S: the side of a cell in result pixels
    int brightnessFactor = 1;  // M
    int finalScale = 1;        // F: result size over source size in each direction

    // Item 0, 1 and 2 of each group; no selection (-1) or any other index falls back
    // to 8, x1 and x1.
    static MosaicSettings fromItemIndices(int symbolSizeItem, int brightnessItem, int finalSizeItem);

    // d: the side, in source pixels, of the block one cell stands for.
    int blockSize() const { return symbolSize / finalScale; }
    // D: what a cell's sample sum is divided by. Both products first, then one
    // truncating division, so S = 4, F = 4 gives 1 at M = 2 and 0 at M = 4.
    int levelDivisor() const { return (3 * symbolSize * symbolSize) / (brightnessFactor * finalScale * finalScale); }
};

}  // namespace mosaic
