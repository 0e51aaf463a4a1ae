// The SSSE3 level kernel: cells of 4 x 4 (the one symbol size whose blocks can be
// 1 x 1) with every entry drawing, 16 cells a step: byte shuffles gather the three
// values of 16 pixels, their sums' levels are a multiply-high and a shift (checked
// against every sum when made: the divisor 1 and 3 of this size both have one), and an
// entry's tile lies at its index times 64 bytes.

#include "mosaic/kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "mosaic/scaled_tiles.h"

namespace mosaic::detail {
namespace {

static_assert(scaledTileBytes(4) == 64, "offsets are indices shifted by 6, in 16 bits");

constexpr std::uint32_t kSums = 3 * 255 + 1;  // a pixel's sum is at most 765
// Sums are taken 64 times before the multiply-high, so that a multiplier of 16 bits
// can stand for a divisor of 1 too.
constexpr int kSumShift = 6;

// The divisor the levels were made with, read back from them: the first sum whose
// level is not 0 (exact() then tells whether they are sums divided by it at all).
std::uint32_t divisorOf(LevelLookup level) {
    for (std::uint32_t sum = 1; sum < kSums; ++sum)
        if (level.of<1>(sum) != 0) return sum;
    return kSums;
}

bool exact(const PixelLevelShuffle& shuffle, LevelLookup level) {
    for (std::uint32_t sum = 0; sum < kSums; ++sum) {
        const std::uint32_t quotient = (((sum << kSumShift) * shuffle.multiplier) >> 16) >> shuffle.shift;
        if (std::min<std::uint32_t>(quotient, 255) != level.of<1>(sum)) return false;
    }
    return true;
}

bool makePixelLevelShuffle(LevelLookup level, PixelLevelShuffle& shuffle) {
    // Value c of pixel i of 16 lies at byte 3i + c of the three vectors.
    for (int vector = 0; vector < 3; ++vector)
        for (int channel = 0; channel < 3; ++channel)
            for (int i = 0; i < 16; ++i) {
                const int at = 3 * i + channel - 16 * vector;
                shuffle.orders[vector][channel][i] = static_cast<std::int8_t>(at >= 0 && at < 16 ? at : -128);
            }
    const std::uint32_t divisor = divisorOf(level);
    for (int shift = 0; shift < 16; ++shift) {
        shuffle.multiplier =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(0xFFFF, (std::uint32_t{1} << (10 + shift)) / divisor + 1));
        shuffle.shift = shift;
        if (exact(shuffle, level)) return true;
    }
    return false;
}

__attribute__((target("ssse3"))) int offsetsOfPixelRow(const PixelLevelShuffle& shuffle, const std::uint8_t* __restrict sets,
                                                       const std::uint8_t* __restrict pixels, int cells,
                                                       std::uint32_t* __restrict offsets) {
    __m128i orders[3][3];
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c) orders[v][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle.orders[v][c]));
    const __m128i zero = _mm_setzero_si128();
    const __m128i multiplier = _mm_set1_epi16(static_cast<std::int16_t>(shuffle.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(shuffle.shift);
    const __m128i cap = _mm_set1_epi16(255);
    const auto level = [&](__m128i sums) {
        return _mm_min_epi16(_mm_srl_epi16(_mm_mulhi_epu16(_mm_slli_epi16(sums, kSumShift), multiplier), shift), cap);
    };
    const auto store = [&](std::uint32_t* out, __m128i levels, __m128i tileSets) {
        // index = set x 256 + level, in 16 bits; times 64 still fits them.
        const __m128i place = _mm_slli_epi16(_mm_or_si128(_mm_slli_epi16(tileSets, 8), levels), 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(place, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(place, zero));
    };
    int u = 0;
    for (; u + 16 <= cells; u += 16, pixels += 48) {
        const __m128i in[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 32))};
        __m128i low = zero;
        __m128i high = zero;
        for (int c = 0; c < 3; ++c) {
            const __m128i values =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], orders[0][c]), _mm_shuffle_epi8(in[1], orders[1][c])),
                             _mm_shuffle_epi8(in[2], orders[2][c]));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(values, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(values, zero));
        }
        const __m128i tileSets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sets + u));
        store(offsets + u, level(low), _mm_unpacklo_epi8(tileSets, zero));
        store(offsets + u + 8, level(high), _mm_unpackhi_epi8(tileSets, zero));
    }
    return u;
}

}  // namespace

void addSsse3LevelKernels(Kernels& kernels) {
    kernels.makePixelLevelShuffle = makePixelLevelShuffle;
    kernels.offsetsOfPixelRow = offsetsOfPixelRow;
}

}  // namespace mosaic::detail

#else

namespace mosaic::detail {
void addSsse3LevelKernels(Kernels&) {}
}  // namespace mosaic::detail

#endif
