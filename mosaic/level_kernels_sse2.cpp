// The level kernels with SSE2: column sums 16 channels at a time, cells of 2 x 2 and
// 4 x 4 summed straight from the rows, tile offsets 16 cells a step.

#include "mosaic/kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "mosaic/block_sums.h"
#include "mosaic/scaled_tiles.h"

namespace mosaic::detail {
namespace {

// The sums of a block row's columns, one per channel of a source row, over its rows.
// Each 16 channels are summed over all rows in registers and stored once.
void sumColumns(const std::uint8_t* const* rows, int rowCount, std::size_t count, std::uint16_t* __restrict sums) {
    std::size_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        __m128i low = zero;
        __m128i high = zero;
        for (int r = 0; r < rowCount; ++r) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + i));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(bytes, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(bytes, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + 8), high);
    }
    for (; i < count; ++i) {
        unsigned sum = 0;
        for (int r = 0; r < rowCount; ++r) sum += rows[r][i];
        sums[i] = static_cast<std::uint16_t>(sum);
    }
}

// The cells after the last group of a row, one by one, d x d samples; the very last
// cell holds only what lies inside.
template <int d>
void levelsOfLastCells(const std::uint8_t* const* rows, int rowCount, int sourceWidth, LevelLookup level, int from,
                       std::uint8_t* __restrict out) {
    const int full = sourceWidth / d;
    for (int u = from; u <= full; ++u) {
        const std::size_t at = static_cast<std::size_t>(u) * 3 * d;
        const std::size_t count = u < full ? 3 * d : static_cast<std::size_t>(sourceWidth - full * d) * 3;
        std::uint32_t total = 0;
        for (int r = 0; r < rowCount; ++r)
            for (std::size_t k = 0; k < count; ++k) total += rows[r][at + k];
        out[u] = level.of<d>(total);
    }
}

// The low and high 64-bit lanes of a vector of byte sums.
inline std::uint32_t lowSum(__m128i sums) { return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums)); }
inline std::uint32_t highSum(__m128i sums) { return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8))); }

// Blocks of 2 x 2, where the cells are many, summed straight from the rows as those of
// 4 x 4 below: eight cells of 6 bytes are three vectors, and the sums of each 8-byte
// half with and without its bytes past a cell boundary (the first 6 and 4 bytes of the
// first vector's halves, 2 and 6 of the second's, 4 and 2 of the third's) put every
// cell together.
void levelsOfBlockRow2(const std::uint8_t* const* rows, int rowCount, int sourceWidth, LevelLookup level,
                       std::uint8_t* __restrict out) {
    const int full = sourceWidth / 2;  // the row has full + 1 cells
    const __m128i zero = _mm_setzero_si128();
    const __m128i front0 = _mm_set_epi32(0, -1, 0xFFFF, -1);      // bytes 0-5 and 8-11
    const __m128i front1 = _mm_set_epi32(0xFFFF, -1, 0, 0xFFFF);  // bytes 0-1 and 8-13
    const __m128i front2 = _mm_set_epi32(0, 0xFFFF, 0, -1);       // bytes 0-3 and 8-9
    int u = 0;
    for (; u + 8 <= full; u += 8) {
        __m128i whole0 = zero, part0 = zero, whole1 = zero, part1 = zero, whole2 = zero, part2 = zero;
        const std::size_t at = static_cast<std::size_t>(u) * 6;
        for (int r = 0; r < rowCount; ++r) {
            const __m128i* from = reinterpret_cast<const __m128i*>(rows[r] + at);
            const __m128i x0 = _mm_loadu_si128(from);
            const __m128i x1 = _mm_loadu_si128(from + 1);
            const __m128i x2 = _mm_loadu_si128(from + 2);
            whole0 = _mm_add_epi64(whole0, _mm_sad_epu8(x0, zero));
            part0 = _mm_add_epi64(part0, _mm_sad_epu8(_mm_and_si128(x0, front0), zero));
            whole1 = _mm_add_epi64(whole1, _mm_sad_epu8(x1, zero));
            part1 = _mm_add_epi64(part1, _mm_sad_epu8(_mm_and_si128(x1, front1), zero));
            whole2 = _mm_add_epi64(whole2, _mm_sad_epu8(x2, zero));
            part2 = _mm_add_epi64(part2, _mm_sad_epu8(_mm_and_si128(x2, front2), zero));
        }
        // Bytes 0-5, 6-11, ..., 42-47 of the eight cells.
        out[u] = level.of<2>(lowSum(part0));
        out[u + 1] = level.of<2>(lowSum(whole0) - lowSum(part0) + highSum(part0));
        out[u + 2] = level.of<2>(highSum(whole0) - highSum(part0) + lowSum(part1));
        out[u + 3] = level.of<2>(lowSum(whole1) - lowSum(part1));
        out[u + 4] = level.of<2>(highSum(part1));
        out[u + 5] = level.of<2>(highSum(whole1) - highSum(part1) + lowSum(part2));
        out[u + 6] = level.of<2>(lowSum(whole2) - lowSum(part2) + highSum(part2));
        out[u + 7] = level.of<2>(highSum(whole2) - highSum(part2));
    }
    levelsOfLastCells<2>(rows, rowCount, sourceWidth, level, u, out);
}

// Blocks of 4 x 4 summed straight from the rows: four cells are 48 bytes, three
// vectors, and the byte sums of each 8-byte half (psadbw), with and without the last
// four bytes of each half, put every cell's 12 bytes together. The sums are at most
// 4 x 12 x 255, far inside a 64-bit lane.
void levelsOfBlockRow4(const std::uint8_t* const* rows, int rowCount, int sourceWidth, LevelLookup level,
                       std::uint8_t* __restrict out) {
    const int full = sourceWidth / 4;  // the row has full + 1 cells
    const __m128i zero = _mm_setzero_si128();
    const __m128i firstFour = _mm_set_epi32(0, -1, 0, -1);  // bytes 0-3 of each half
    int u = 0;
    for (; u + 4 <= full; u += 4) {
        __m128i whole0 = zero, front0 = zero, whole1 = zero, whole2 = zero, front2 = zero;
        const std::size_t at = static_cast<std::size_t>(u) * 12;
        for (int r = 0; r < rowCount; ++r) {
            const __m128i* from = reinterpret_cast<const __m128i*>(rows[r] + at);
            const __m128i x0 = _mm_loadu_si128(from);
            const __m128i x1 = _mm_loadu_si128(from + 1);
            const __m128i x2 = _mm_loadu_si128(from + 2);
            whole0 = _mm_add_epi64(whole0, _mm_sad_epu8(x0, zero));
            front0 = _mm_add_epi64(front0, _mm_sad_epu8(_mm_and_si128(x0, firstFour), zero));
            whole1 = _mm_add_epi64(whole1, _mm_sad_epu8(x1, zero));
            whole2 = _mm_add_epi64(whole2, _mm_sad_epu8(x2, zero));
            front2 = _mm_add_epi64(front2, _mm_sad_epu8(_mm_and_si128(x2, firstFour), zero));
        }
        // Bytes 0-11, 12-23, 24-35 and 36-47 of the four cells.
        out[u] = level.of<4>(lowSum(whole0) + highSum(front0));
        out[u + 1] = level.of<4>(highSum(whole0) - highSum(front0) + lowSum(whole1));
        out[u + 2] = level.of<4>(highSum(whole1) + lowSum(front2));
        out[u + 3] = level.of<4>(lowSum(whole2) - lowSum(front2) + highSum(whole2));
    }
    levelsOfLastCells<4>(rows, rowCount, sourceWidth, level, u, out);
}
template <int d>
void levelsOfRow(const std::uint8_t* const* rows, int rowCount, int sourceWidth, LevelLookup level, std::uint8_t* out,
                 std::uint16_t* columnSums) {
    if constexpr (d == 2) {
        levelsOfBlockRow2(rows, rowCount, sourceWidth, level, out);
    } else if constexpr (d == 4) {
        levelsOfBlockRow4(rows, rowCount, sourceWidth, level, out);
    } else {
        sumColumns(rows, rowCount, static_cast<std::size_t>(sourceWidth) * 3, columnSums);
        levelsOfBlockRow<d>(columnSums, sourceWidth, level, out);
    }
}

// With every entry drawing, an entry's tile lies at its index times a tile's bytes: a
// level byte beside its set byte is the entry's index as a 16-bit value; beside a zero
// it multiplies (pmaddwd) into a 32-bit offset.
template <int S>
void offsetsOfDrawnRow(const std::uint8_t* __restrict sets, const std::uint8_t* __restrict levels, int cells,
                       std::uint32_t* __restrict offsets) {
    constexpr auto kTileBytes = static_cast<std::uint32_t>(scaledTileBytes(S));
    static_assert(tiles::TileTable::index(1, 0) == 256 && tiles::TileTable::index(0, 1) == 1);
    static_assert(kTileBytes < 32768, "a 16-bit multiplier");
    const __m128i tileBytes = _mm_set1_epi32(static_cast<int>(kTileBytes));
    const auto store = [&](int at, __m128i indices) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(offsets + at), _mm_madd_epi16(_mm_unpacklo_epi16(indices, zero), tileBytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(offsets + at + 4),
                         _mm_madd_epi16(_mm_unpackhi_epi16(indices, zero), tileBytes));
    };
    int u = 0;
    for (; u + 16 <= cells; u += 16) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + u));
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sets + u));
        store(u, _mm_unpacklo_epi8(l, t));
        store(u + 8, _mm_unpackhi_epi8(l, t));
    }
    for (; u < cells; ++u) offsets[u] = static_cast<std::uint32_t>(tiles::TileTable::index(sets[u], levels[u])) * kTileBytes;
}

}  // namespace

void addSse2LevelKernels(Kernels& kernels) {
    // A block of one sample is a plain sum of three bytes: nothing to gain.
    kernels.levelsOfRow[1] = levelsOfRow<2>;
    kernels.levelsOfRow[2] = levelsOfRow<4>;
    kernels.levelsOfRow[3] = levelsOfRow<8>;
    kernels.levelsOfRow[4] = levelsOfRow<16>;
    kernels.offsetsOfDrawnRow = {offsetsOfDrawnRow<4>, offsetsOfDrawnRow<8>, offsetsOfDrawnRow<16>};
}

}  // namespace mosaic::detail

#else

namespace mosaic::detail {
void addSse2LevelKernels(Kernels&) {}
}  // namespace mosaic::detail

#endif
