#include "platform/random.h"

#include <time.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

void Random::seedFromClock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
    seed_ = static_cast<std::uint32_t>(nanoseconds);
}

namespace {

constexpr std::uint32_t kMultiplier = 134775813u;
// Columns drawn side by side: their states fill 4 KB of the nearest cache, and each
// row of the group writes 1024 bytes in a row, whole cache lines.
constexpr std::size_t kGroup = 1024;

// One step of count lanes side by side, each lane's draw into out[k].
void stepLanes(std::uint32_t* lanes, std::uint8_t* out, std::size_t count) {
    std::size_t k = 0;
#if defined(__SSE2__)
    // Four lanes a vector; SSE2 multiplies only the even 32-bit lanes (to 64 bits), so
    // the odd ones are shifted down, multiplied, and the low halves put back together.
    const __m128i multiplier = _mm_set1_epi32(static_cast<int>(kMultiplier));
    const __m128i one = _mm_set1_epi32(1);
    // Advances lanes i .. i + 3 and gives their draws, 0 to 3 (the packs below keep them).
    const auto step = [&](std::size_t i) {
        __m128i* at = static_cast<__m128i*>(static_cast<void*>(lanes + i));
        const __m128i state = _mm_loadu_si128(at);
        const __m128i even = _mm_mul_epu32(state, multiplier);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(state, 32), multiplier);
        const __m128i product =
            _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
        const __m128i next = _mm_add_epi32(product, one);
        _mm_storeu_si128(at, next);
        return _mm_srli_epi32(next, 30);
    };
    for (; k + 16 <= count; k += 16) {
        const __m128i first = _mm_packs_epi32(step(k), step(k + 4));
        const __m128i second = _mm_packs_epi32(step(k + 8), step(k + 12));
        _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(out + k)), _mm_packus_epi16(first, second));
    }
#endif
    for (; k < count; ++k) {
        lanes[k] = lanes[k] * kMultiplier + 1u;
        out[k] = static_cast<std::uint8_t>(lanes[k] >> 30);
    }
}

}  // namespace

void Random::drawTileSetsByColumns(std::uint8_t* out, std::size_t columns, std::size_t rows) {
    // A group of columns is drawn side by side: each column's state starts "rows" steps
    // after the one before it (a jump of a^rows and the matching increment), then all
    // advance one step a row together, so the multiplications do not wait on each other
    // and every row of the group is written at once.
    if (columns == 0 || rows == 0) return;
    std::uint32_t jumpMultiplier = 1;
    std::uint32_t jumpIncrement = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        jumpMultiplier *= kMultiplier;
        jumpIncrement = jumpIncrement * kMultiplier + 1u;
    }
    std::uint32_t lanes[kGroup];
    std::uint32_t columnStart = seed_;  // the state before the first draw of column u0
    for (std::size_t u0 = 0; u0 < columns; u0 += kGroup) {
        const std::size_t count = std::min(kGroup, columns - u0);
        for (std::size_t k = 0; k < count; ++k) {
            lanes[k] = columnStart;
            columnStart = columnStart * jumpMultiplier + jumpIncrement;
        }
        std::uint8_t* row = out + u0;
        for (std::size_t v = 0; v < rows; ++v, row += columns) stepLanes(lanes, row, count);
    }
    seed_ = columnStart;
}

}  // namespace platform
