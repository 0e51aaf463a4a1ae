#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The pseudo-random generator of the tile-set choice: a 32-bit linear congruential
// generator, seed 0 until seeded, one uniform draw of 0 to 3 per call.
class Random {
public:
    std::uint32_t seed() const { return seed_; }
    void setSeed(std::uint32_t seed) { seed_ = seed; }

    // Seeds from the low 32 bits of the high-resolution monotonic clock.
    void seedFromClock();

    // Uniform 0 to 3: the top two bits of the next state.
    int drawTileSet() {
        seed_ = seed_ * 134775813u + 1u;
        return static_cast<int>((std::uint64_t{seed_} * 4u) >> 32);
    }

    // The draws of a grid of columns x rows cells visited column by column (the cell
    // (u, v) takes draw u * rows + v, exactly as that many calls of drawTileSet would
    // give them), stored row by row: out[v * columns + u].
    void drawTileSetsByColumns(std::uint8_t* out, std::size_t columns, std::size_t rows);

private:
    std::uint32_t seed_ = 0;
};

}  // namespace platform
