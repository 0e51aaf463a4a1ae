#include "platform/random.h"

#include "platform/cpu_features.h"

#include <time.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace platform {

void Random::seedFromClock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nanoseconds =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
    seed_ = static_cast<std::uint32_t>(nanoseconds);
}

namespace {

constexpr std::uint32_t kMultiplier = 134775813u;
// Columns drawn side by side: their states fill 4 KB of the nearest cache, and each
// row of the group writes 1024 bytes in a row, whole cache lines.
constexpr std::size_t kGroup = 1024;

#if defined(__x86_64__) || defined(__i386__)
// Eight lanes a vector with a 32-bit multiply, half the instructions of the four-lane
// steps below: where a grid has millions of cells, the draws took a tenth of a
// conversion. Advances lanes i .. i + 7 and gives their draws, 0 to 3.
__attribute__((target("avx2"))) inline __m256i stepEight(std::uint32_t* lanes, std::size_t i) {
    __m256i* at = static_cast<__m256i*>(static_cast<void*>(lanes + i));
    const __m256i next = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_loadu_si256(at), _mm256_set1_epi32(static_cast<int>(kMultiplier))), _mm256_set1_epi32(1));
    _mm256_storeu_si256(at, next);
    return _mm256_srli_epi32(next, 30);
}

// The first lanes, 32 at a time; returns how many were done.
__attribute__((target("avx2"))) std::size_t stepLanesWide(std::uint32_t* lanes, std::uint8_t* out, std::size_t count) {
    // The packs work within 128-bit halves; the last permute puts the 4-byte groups of
    // draws back in lane order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t k = 0;
    for (; k + 32 <= count; k += 32) {
        const __m256i first = _mm256_packs_epi32(stepEight(lanes, k), stepEight(lanes, k + 8));
        const __m256i second = _mm256_packs_epi32(stepEight(lanes, k + 16), stepEight(lanes, k + 24));
        const __m256i draws = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(first, second), order);
        _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(out + k)), draws);
    }
    return k;
}
#endif

#if defined(__SSE2__)
// Lanes from k on, 16 at a time; returns how many are done. Four lanes a vector; SSE2
// multiplies only the even 32-bit lanes (to 64 bits), so the odd ones are shifted down,
// multiplied, and the low halves put back together.
std::size_t stepLanesNarrow(std::uint32_t* lanes, std::uint8_t* out, std::size_t k, std::size_t count) {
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
    return k;
}
#endif

// One step of count lanes side by side, each lane's draw into out[k].
void stepLanes(std::uint32_t* lanes, std::uint8_t* out, std::size_t count) {
    std::size_t k = 0;
    const CpuFeatures& cpu = cpuFeatures();
#if defined(__x86_64__) || defined(__i386__)
    if (cpu.avx2) k = stepLanesWide(lanes, out, count);
#endif
#if defined(__SSE2__)
    if (cpu.sse2) k = stepLanesNarrow(lanes, out, k, count);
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
