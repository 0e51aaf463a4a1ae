#include "mosaic/conversion.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "mosaic/brightness_level.h"
#include "mosaic/copy_graphic_to_bitmap.h"
#include "mosaic/mosaic_plan.h"
#include "mosaic/progress_position.h"
#include "platform/cpu_features.h"
#include "platform/error.h"
#include "platform/pixel_buffer.h"
#include "platform/scaled_draw.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// How the conversion is laid out for speed.
//
// What anyone can observe of a conversion is the order of its progress positions and
// random draws (cell by cell, column by column), the pixels it leaves, and where it
// fails. The pixel work itself does not depend on the order of the cells: a cell's
// level depends only on its sample block, and cells do not overlap. So the work runs
// in two passes:
//   1. column by column, as the user sees it: the progress position of each column
//      (told once for all its cells), and the random draws of the cells in the same
//      order, kept row by row, one byte a cell;
//   2. row of cells by row of cells: the levels of the row from the d rows of
//      WorkBitmap beneath it (a running sum of each source column, then one sum per
//      cell), each cell's tile, then the S result rows, written left to right from
//      tiles scaled once to S x S.
//
// The result is written into a fresh raster whenever the old one would have to be
// reallocated (a new size) or copied first (its pixels still shared with the last
// result picture): the pixels a cell leaves undrawn then take what the resize rule
// would have left there, the old pixel in the common top-left area, white elsewhere,
// and the fresh raster replaces resultBitmap at the end. Nothing fails between the
// resize and that end, so the state a failure leaves is that of the plain steps.
// When the fresh raster cannot be had, the plain resize steps run instead and fail
// (or succeed) just where they would.

namespace mosaic {
namespace {

using platform::Raster;

constexpr std::uint8_t kWhiteByte = 0xFF;

// A scratch buffer from the system, failing with the system's text like a raster.
std::shared_ptr<platform::PixelBuffer> allocateScratch(std::size_t bytes) {
    int error = 0;
    auto buffer = platform::PixelBuffer::allocate(bytes, error);
    if (!buffer) platform::throwRasterAllocationFailure(error);
    return buffer;
}

// A side times the final scale, or the system's failure when no raster can have it.
int scaledSide(int side, int finalScale) {
    const std::int64_t scaled = std::int64_t{side} * finalScale;
    if (scaled > std::numeric_limits<int>::max()) platform::throwRasterAllocationFailure(0);
    return static_cast<int>(scaled);
}

bool fitsInt(int side, int finalScale) { return std::int64_t{side} * finalScale <= std::numeric_limits<int>::max(); }

struct Grid {
    int columns = 0;
    int rows = 0;
    std::size_t cells() const { return static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows); }
};

// ---- Levels -----------------------------------------------------------------------

// The level of a cell's sample sum. For the small blocks, where the cells are many, a
// table of every sum the block can have: one read is cheaper than the multiply. A
// plain value, so that a loop holds it in registers (the byte stores of the levels
// could alias anything it would otherwise read through a pointer).
struct LevelLookup {
    static constexpr int kTableBlock = 4;

    BrightnessLevel level;
    const std::uint8_t* table;  // for blocks up to kTableBlock

    // Blocks of d x d samples; d is the block size the table was made for.
    template <int d>
    std::uint8_t of(std::uint32_t sum) const {
        if constexpr (d <= kTableBlock)
            return table[sum];
        else
            return static_cast<std::uint8_t>(level.of(sum));
    }
};

class LevelOfSum {
public:
    LevelOfSum(BrightnessLevel level, int blockSize) : level_(level) {
        if (blockSize > LevelLookup::kTableBlock) return;
        const std::uint32_t largest = static_cast<std::uint32_t>(blockSize * blockSize) * 765u;
        table_.reset(new std::uint8_t[largest + 1]);
        for (std::uint32_t sum = 0; sum <= largest; ++sum) table_[sum] = static_cast<std::uint8_t>(level.of(sum));
    }

    LevelLookup lookup() const { return LevelLookup{level_, table_.get()}; }

private:
    BrightnessLevel level_;
    std::unique_ptr<std::uint8_t[]> table_;
};

// The sum of a cell's 3d values, written out whole: a loop of a few steps costs more
// in its counting than in its adds.
template <typename Sum, std::size_t... k>
std::uint32_t sumOf(const Sum* values, std::index_sequence<k...>) {
    return (std::uint32_t{values[k]} + ...);
}

// Levels of one row of cells from its column sums (one value per channel of a source
// row): cells wholly inside sum 3d values, the last cell only what lies inside.
template <int d, typename Sum>
void levelsOfBlockRow(const Sum* __restrict sums, int sourceWidth, const LevelLookup level, std::uint8_t* __restrict out) {
    const int full = sourceWidth / d;  // the row has full + 1 cells
    const Sum* block = sums;
    for (int u = 0; u < full; ++u, block += 3 * d) out[u] = level.of<d>(sumOf(block, std::make_index_sequence<3 * d>()));
    const int restCount = 3 * (sourceWidth - full * d);
    std::uint32_t total = 0;
    for (int k = 0; k < restCount; ++k) total += block[k];
    out[full] = level.of<d>(total);
}

// The sums of a block row's columns, one per channel of a source row, over its rows
// (at most 16 x 255, so 16 bits hold them). Each 16 channels are summed over all rows
// in registers and stored once.
void sumColumns(const std::uint8_t* const* rows, int rowCount, std::size_t count, std::uint16_t* __restrict sums) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const std::size_t vectorEnd = platform::cpuFeatures().sse2 ? count : 0;
    for (; i + 16 <= vectorEnd; i += 16) {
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
#endif
    for (; i < count; ++i) {
        unsigned sum = 0;
        for (int r = 0; r < rowCount; ++r) sum += rows[r][i];
        sums[i] = static_cast<std::uint16_t>(sum);
    }
}

#if defined(__SSE2__)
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
#endif

// The levels of the cells of row v into out. Samples outside the source add 0.
template <int d>
void levelsOfRow(const Raster& work, int v, LevelLookup level, std::uint8_t* out, std::uint16_t* columnSums) {
    const int width = work.width();
    const int height = work.height();
    const std::size_t channels = static_cast<std::size_t>(width) * 3;
    const int y0 = v * d;
    if constexpr (d == 1) {
        levelsOfBlockRow<1>(work.constScanLine(y0), width, level, out);
    } else {
        const int rowCount = std::min(y0 + d, height) - y0;
        std::array<const std::uint8_t*, d> rows{};
        for (int r = 0; r < rowCount; ++r) rows[static_cast<std::size_t>(r)] = work.constScanLine(y0 + r);
#if defined(__SSE2__)
        if (platform::cpuFeatures().sse2) {
            if constexpr (d == 2) {
                levelsOfBlockRow2(rows.data(), rowCount, width, level, out);
                return;
            }
            if constexpr (d == 4) {
                levelsOfBlockRow4(rows.data(), rowCount, width, level, out);
                return;
            }
        }
#endif
        sumColumns(rows.data(), rowCount, channels, columnSums);
        levelsOfBlockRow<d>(columnSums, width, level, out);
    }
}

using LevelsOfRow = void (*)(const Raster&, int, LevelLookup, std::uint8_t*, std::uint16_t*);

LevelsOfRow levelsOfRowFor(int blockSize) {
    switch (blockSize) {
    case 1: return levelsOfRow<1>;
    case 2: return levelsOfRow<2>;
    case 4: return levelsOfRow<4>;
    case 8: return levelsOfRow<8>;
    case 16: return levelsOfRow<16>;
    default: throw std::logic_error("block size outside the settings' choices");
    }
}

// ---- Progress and tile sets, in the user's order ------------------------------------

// The progress position of every cell, column by column, and the tile sets of all
// cells drawn in the same order, kept row by row: tileSets[v * columns + u].
void reportAndDraw(const Grid& grid, int sourceWidth, int blockSize, std::uint8_t* tileSets, platform::Random& random,
                   ProgressSink& progress) {
    for (int u = 0; u < grid.columns; ++u) progress.setPositionForCells(progressPosition(u, sourceWidth, blockSize), grid.rows);
    random.drawTileSetsByColumns(tileSets, static_cast<std::size_t>(grid.columns), static_cast<std::size_t>(grid.rows));
}

// ---- Tiles ------------------------------------------------------------------------

// Bytes from one row of a scaled tile to the next: the 3S bytes of its pixels, padded
// with zeros to a multiple of 16, so that a row can be read 16 bytes at a time and
// the bytes past its pixels add nothing when rows are joined.
constexpr std::size_t scaledRowStride(int symbolSize) { return (static_cast<std::size_t>(symbolSize) * 3 + 15) / 16 * 16; }
// Bytes of one scaled tile; an entry that draws has its tile at its index times this.
constexpr std::size_t scaledTileBytes(int symbolSize) {
    return scaledRowStride(symbolSize) * static_cast<std::size_t>(symbolSize);
}

// Where a cell's tile lies in the scaled tiles, or kAbsent when its entry draws nothing.
constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

// The table's tiles scaled to S x S, 24 bits, made on first use: the pixel (i, j)
// of a cell is the tile's pixel at the nearest-neighbour indices of i and j.
class ScaledTiles {
public:
    ScaledTiles(const tiles::TileTable& table, int symbolSize)
        : table_(table),
          side_(symbolSize),
          rowStride_(scaledRowStride(symbolSize)),
          tileBytes_(scaledTileBytes(symbolSize)),
          memory_(allocateScratch(tileBytes_ * tiles::kEntries)) {
        offsets_.fill(kNotMade);
    }

    const std::uint8_t* data() const { return memory_->data(); }

    // Offset of the entry's first row in data(), or kAbsent.
    std::uint32_t offset(int index) {
        const std::uint32_t offset = offsets_[static_cast<std::size_t>(index)];
        return offset != kNotMade ? offset : make(index);
    }

    // Makes every entry's tile now, when the cells are so many that a check per cell
    // costs more; then madeOffsets() holds every entry's offset.
    void makeAll() {
        for (int index = 0; index < tiles::kEntries; ++index) anyAbsent_ |= offset(index) == kAbsent;
        allMade_ = true;
    }
    const std::uint32_t* madeOffsets() const { return allMade_ ? offsets_.data() : nullptr; }
    // Once all are made: whether some entry draws nothing.
    bool anyAbsent() const { return anyAbsent_; }

private:
    static constexpr std::uint32_t kNotMade = kAbsent - 1;

    std::uint32_t make(int index) {
        const tiles::Tile* tile = table_.entry(index);
        std::uint32_t& offset = offsets_[static_cast<std::size_t>(index)];
        if (tile == nullptr || tile->empty()) return offset = kAbsent;
        offset = static_cast<std::uint32_t>(tileBytes_ * static_cast<std::size_t>(index));
        std::array<int, 16> sourceColumn{};
        for (int i = 0; i < side_; ++i)
            sourceColumn[static_cast<std::size_t>(i)] = platform::nearestSourceIndex(i, side_, tile->width());
        for (int j = 0; j < side_; ++j) {
            std::uint8_t* p = memory_->data() + offset + rowStride_ * static_cast<std::size_t>(j);
            const int sy = platform::nearestSourceIndex(j, side_, tile->height());
            for (int i = 0; i < side_; ++i, p += 3) {
                const platform::Color c = tile->pixel(sourceColumn[static_cast<std::size_t>(i)], sy);
                p[0] = static_cast<std::uint8_t>(platform::redOf(c));
                p[1] = static_cast<std::uint8_t>(platform::greenOf(c));
                p[2] = static_cast<std::uint8_t>(platform::blueOf(c));
            }
        }
        return offset;
    }

    const tiles::TileTable& table_;
    int side_;
    std::size_t rowStride_;
    std::size_t tileBytes_;
    std::shared_ptr<platform::PixelBuffer> memory_;
    std::array<std::uint32_t, tiles::kEntries> offsets_{};
    bool allMade_ = false;
    bool anyAbsent_ = false;
};

// What a pixel left undrawn holds: the old raster's pixel in the area the old and the
// new size share, white elsewhere (the resize rule); absent when writing in place.
struct Background {
    const Raster* old = nullptr;

    void fill(std::uint8_t* row, int y, int x0, int x1) const {
        int whiteFrom = x0;
        if (y < old->height() && x0 < old->width()) {
            whiteFrom = std::min(x1, old->width());
            std::memcpy(row + static_cast<std::size_t>(x0) * 3, old->constScanLine(y) + static_cast<std::size_t>(x0) * 3,
                        static_cast<std::size_t>(whiteFrom - x0) * 3);
        }
        if (whiteFrom < x1)
            std::memset(row + static_cast<std::size_t>(whiteFrom) * 3, kWhiteByte, static_cast<std::size_t>(x1 - whiteFrom) * 3);
    }
};

// The full cells of one pixel row, each from its tile's row or, when its entry draws
// nothing, from the background (or left as it is).
template <int S>
struct RowCells {
    static constexpr std::size_t kBytes = 3 * S;

    std::uint8_t* row;
    const std::uint8_t* tileRows;  // the scaled tiles, moved to this pixel row's place in a tile
    const std::uint32_t* offsets;  // per cell: its tile's offset, or kAbsent
    int y;
    const Background* background;

    const std::uint8_t* tile(int u) const { return tileRows + offsets[u]; }

    void undrawn(int u) const {
        if (background != nullptr) background->fill(row, y, u * S, u * S + S);
    }

    // Cells from..to-1, one at a time; the fixed length becomes plain moves.
    void writeEach(int from, int to) const {
        std::uint8_t* out = row + static_cast<std::size_t>(from) * kBytes;
        for (int u = from; u < to; ++u, out += kBytes) {
            if (offsets[u] != kAbsent)
                std::memcpy(out, tile(u), kBytes);
            else
                undrawn(u);
        }
    }

#if defined(__SSE2__)
    // Cells whose tiles all draw, 48 bytes at a time (4, 2 or 1 cells): 16-byte reads
    // of the tile rows, joined by byte shifts (the zero padding past a row's pixels
    // adds nothing), and 16-byte stores. Streamed stores go past the caches: a large
    // result is not read again here, and the caches would otherwise first fetch every
    // line they are about to overwrite. They need out 16-byte aligned.
    template <bool streamed>
    static void store(std::uint8_t* out, __m128i value) {
        if constexpr (streamed)
            _mm_stream_si128(reinterpret_cast<__m128i*>(static_cast<void*>(out)), value);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<void*>(out)), value);
    }

    static __m128i load(const std::uint8_t* from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)); }

    static constexpr int kGroup = S == 4 ? 4 : S == 8 ? 2 : 1;

    template <bool streamed>
    void writeGroups(int from, int to) const {
        std::uint8_t* out = row + static_cast<std::size_t>(from) * kBytes;
        int u = from;
        for (; u + kGroup <= to; u += kGroup, out += 48) {
            if constexpr (S == 4) {
                const __m128i a = load(tile(u));
                const __m128i b = load(tile(u + 1));
                const __m128i c = load(tile(u + 2));
                const __m128i d = load(tile(u + 3));
                store<streamed>(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
                store<streamed>(out + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
                store<streamed>(out + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
            } else if constexpr (S == 8) {
                const std::uint8_t* a = tile(u);
                const std::uint8_t* b = tile(u + 1);
                store<streamed>(out, load(a));
                store<streamed>(out + 16, _mm_or_si128(load(a + 16), _mm_slli_si128(load(b), 8)));
                store<streamed>(out + 32, load(b + 8));
            } else {
                const std::uint8_t* a = tile(u);
                store<streamed>(out, load(a));
                store<streamed>(out + 16, load(a + 16));
                store<streamed>(out + 32, load(a + 32));
            }
        }
        writeEach(u, to);
    }

    // Cells 0..cells-1 whose tiles all draw.
    void writeDrawn(int cells, bool stream) const {
        if (!stream) return writeGroups<false>(0, cells);
        // The first cells by themselves until a cell starts 16-byte aligned, if one can.
        const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(row) % 16;
        for (int head = 0; head < kGroup && head < cells; ++head)
            if ((misalignment + head * kBytes) % 16 == 0) {
                writeEach(0, head);
                return writeGroups<true>(head, cells);
            }
        writeGroups<false>(0, cells);
    }
#endif

    void write(int cells, bool allDrawn, bool stream) const {
#if defined(__SSE2__)
        if (allDrawn && platform::cpuFeatures().sse2) return writeDrawn(cells, stream);
#else
        (void)allDrawn;
        (void)stream;
#endif
        writeEach(0, cells);
    }
};

#if defined(__SSE2__)
// All S rows of a row of cells whose tiles all draw, where every result row starts
// at the same 16-byte alignment (the stride a multiple of 16): a block of cells at a
// time down all the rows, so that the block's tiles stay in the nearest cache while
// each of its rows is written. A block is 768 bytes of a row: at most two of its
// cache lines are partly written when the next row's stores begin, and streamed
// stores that leave lines partly written in many rows at once run several times
// slower (192-byte blocks made 16-row cells twice as slow as plain rows).
template <int S, bool streamed>
void writeDrawnBlocks(std::uint8_t* firstRow, std::size_t stride, int rows, const std::uint8_t* tiles,
                      const std::uint32_t* offsets, int cells, int head) {
    constexpr int kBlock = 768 / (3 * S);
    const auto rowCells = [&](int y) {
        return RowCells<S>{firstRow + static_cast<std::size_t>(y) * stride,
                           tiles + static_cast<std::size_t>(y) * scaledRowStride(S), offsets, y, nullptr};
    };
    for (int y = 0; y < rows; ++y) rowCells(y).writeEach(0, head);
    int u = head;
    for (; u + kBlock <= cells; u += kBlock)
        for (int y = 0; y < rows; ++y) rowCells(y).template writeGroups<streamed>(u, u + kBlock);
    for (int y = 0; y < rows; ++y) rowCells(y).template writeGroups<streamed>(u, cells);
}

// The same, choosing streamed stores when asked and a cell can start 16-byte aligned.
template <int S>
void writeDrawnCellRow(std::uint8_t* firstRow, std::size_t stride, int rows, const std::uint8_t* tiles,
                       const std::uint32_t* offsets, int cells, bool stream) {
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(firstRow) % 16;
    if (stream)
        for (int head = 0; head < RowCells<S>::kGroup && head < cells; ++head)
            if ((misalignment + static_cast<std::size_t>(head) * RowCells<S>::kBytes) % 16 == 0)
                return writeDrawnBlocks<S, true>(firstRow, stride, rows, tiles, offsets, cells, head);
    writeDrawnBlocks<S, false>(firstRow, stride, rows, tiles, offsets, cells, 0);
}
#endif

// The tiles of one row of cells into offsets, from their tile sets and levels;
// whether every one draws.
bool offsetsOfRow(ScaledTiles& tiles, const std::uint8_t* __restrict sets, const std::uint8_t* __restrict levels, int cells,
                  std::uint32_t* __restrict offsets) {
    bool allDrawn = true;
    for (int u = 0; u < cells; ++u) {
        const std::uint32_t offset = tiles.offset(tiles::TileTable::index(sets[u], levels[u]));
        offsets[u] = offset;
        allDrawn &= offset != kAbsent;
    }
    return allDrawn;
}

// The same once every entry's offset is made.
bool offsetsOfRow(const std::uint32_t* __restrict made, const std::uint8_t* __restrict sets,
                  const std::uint8_t* __restrict levels, int cells, std::uint32_t* __restrict offsets) {
    std::uint32_t largest = 0;
    for (int u = 0; u < cells; ++u) {
        const std::uint32_t offset = made[tiles::TileTable::index(sets[u], levels[u])];
        offsets[u] = offset;
        largest = std::max(largest, offset);
    }
    return largest != kAbsent;
}

// The same with every entry drawing: an entry's tile lies at its index times a tile's
// bytes, so the offsets are worked out instead of read, 16 cells a step.
template <int S>
void offsetsOfDrawnRow(const std::uint8_t* __restrict sets, const std::uint8_t* __restrict levels, int cells,
                       std::uint32_t* __restrict offsets) {
    constexpr auto kTileBytes = static_cast<std::uint32_t>(scaledTileBytes(S));
    static_assert(tiles::TileTable::index(1, 0) == 256 && tiles::TileTable::index(0, 1) == 1);
    static_assert(kTileBytes < 32768, "a 16-bit multiplier");
    int u = 0;
#if defined(__SSE2__)
    // A level byte beside its set byte is the entry's index as a 16-bit value; beside a
    // zero it multiplies (pmaddwd) into a 32-bit offset.
    const __m128i tileBytes = _mm_set1_epi32(static_cast<int>(kTileBytes));
    const auto store = [&](int at, __m128i indices) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(offsets + at), _mm_madd_epi16(_mm_unpacklo_epi16(indices, zero), tileBytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(offsets + at + 4),
                         _mm_madd_epi16(_mm_unpackhi_epi16(indices, zero), tileBytes));
    };
    const int vectorEnd = platform::cpuFeatures().sse2 ? cells : 0;
    for (; u + 16 <= vectorEnd; u += 16) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + u));
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sets + u));
        store(u, _mm_unpacklo_epi8(l, t));
        store(u + 8, _mm_unpackhi_epi8(l, t));
    }
#endif
    for (; u < cells; ++u) offsets[u] = static_cast<std::uint32_t>(tiles::TileTable::index(sets[u], levels[u])) * kTileBytes;
}

// For cells of one sample each (a block of 1 x 1), where the cells are most: each
// tile set's tile offset for every sum a pixel can have, so that a cell takes its
// tile in one read, straight from its pixel in WorkBitmap.
class OffsetsBySum {
public:
    static constexpr std::size_t kSums = 3 * 255 + 1;

    OffsetsBySum(const std::uint32_t* made, LevelLookup level) {
        for (int set = 0; set < tiles::kTileSets; ++set)
            for (std::uint32_t sum = 0; sum < kSums; ++sum)
                offsets_[static_cast<std::size_t>(set) * kSums + sum] = made[tiles::TileTable::index(set, level.of<1>(sum))];
    }

    // The offsets of a row of cells from their tile sets and pixels; whether every one
    // draws, worked out only where some entry draws nothing.
    template <bool someAbsent>
    bool ofRow(const std::uint8_t* __restrict sets, const std::uint8_t* __restrict pixels, int cells,
               std::uint32_t* __restrict offsets) const {
        std::uint32_t largest = 0;
        for (int u = 0; u < cells; ++u, pixels += 3) {
            const std::size_t sum = std::size_t{pixels[0]} + pixels[1] + pixels[2];
            const std::uint32_t offset = offsets_[std::size_t{sets[u]} * kSums + sum];
            offsets[u] = offset;
            if constexpr (someAbsent) largest = std::max(largest, offset);
        }
        return largest != kAbsent;
    }

private:
    std::array<std::uint32_t, tiles::kTileSets * kSums> offsets_{};
};

#if defined(__x86_64__) || defined(__i386__)
// The same for cells of 4 x 4 (the one symbol size whose blocks can be 1 x 1) with every
// entry drawing, 16 cells a step: byte shuffles gather the three values of 16 pixels,
// their sums' levels are a multiply-high and a shift (checked against every sum when
// made: the divisor 1 and 3 of this size both have one), and an entry's tile lies at
// its index times 64 bytes.
class ShuffledOffsetsBySum {
public:
    static_assert(scaledTileBytes(4) == 64, "offsets are indices shifted by 6, in 16 bits");

    // Whether the processor has byte shuffles and a multiply-high and shift give the
    // level of every sum a pixel can have; only then is ofRow used.
    bool make(LevelLookup level) {
        if (!platform::cpuFeatures().ssse3) return false;
        // Value c of pixel i of 16 lies at byte 3i + c of the three vectors.
        for (int vector = 0; vector < 3; ++vector)
            for (int channel = 0; channel < 3; ++channel)
                for (int i = 0; i < 16; ++i) {
                    const int at = 3 * i + channel - 16 * vector;
                    orders_[vector][channel][i] = static_cast<std::int8_t>(at >= 0 && at < 16 ? at : -128);
                }
        const std::uint32_t divisor = divisorOf(level);
        for (int shift = 0; shift < 16; ++shift) {
            multiplier_ =
                static_cast<std::uint16_t>(std::min<std::uint32_t>(0xFFFF, (std::uint32_t{1} << (10 + shift)) / divisor + 1));
            shift_ = shift;
            if (exact(level)) return true;
        }
        return false;
    }

    // Offsets of the first cells of a row, 16 at a time; returns how many were done.
    __attribute__((target("ssse3"))) int ofRow(const std::uint8_t* __restrict sets, const std::uint8_t* __restrict pixels,
                                               int cells, std::uint32_t* __restrict offsets) const {
        __m128i orders[3][3];
        for (int v = 0; v < 3; ++v)
            for (int c = 0; c < 3; ++c) orders[v][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(orders_[v][c]));
        const __m128i zero = _mm_setzero_si128();
        const __m128i multiplier = _mm_set1_epi16(static_cast<std::int16_t>(multiplier_));
        const __m128i shift = _mm_cvtsi32_si128(shift_);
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

private:
    // The divisor the levels were made with, read back from them: the first sum whose
    // level is not 0 (exact() then tells whether they are sums divided by it at all).
    static std::uint32_t divisorOf(LevelLookup level) {
        for (std::uint32_t sum = 1; sum < OffsetsBySum::kSums; ++sum)
            if (level.of<1>(sum) != 0) return sum;
        return OffsetsBySum::kSums;
    }

    bool exact(LevelLookup level) const {
        for (std::uint32_t sum = 0; sum < OffsetsBySum::kSums; ++sum) {
            const std::uint32_t quotient = (((sum << kSumShift) * multiplier_) >> 16) >> shift_;
            if (std::min<std::uint32_t>(quotient, 255) != level.of<1>(sum)) return false;
        }
        return true;
    }

    // Sums (at most 765) are taken 64 times before the multiply-high, so that a
    // multiplier of 16 bits can stand for a divisor of 1 too.
    static constexpr int kSumShift = 6;

    alignas(16) std::int8_t orders_[3][3][16] = {};  // byte shuffles gathering each value
    std::uint16_t multiplier_ = 0;
    int shift_ = 0;
};
#endif

// Results at least this large are written past the caches.
constexpr std::size_t kStreamFrom = std::size_t{16} << 20;

// The buffers of one row of cells, had before the resize so that nothing fails after it.
struct RowScratch {
    RowScratch(int sourceWidth, const Grid& grid)
        : columnSums(allocateScratch(static_cast<std::size_t>(sourceWidth) * 3 * sizeof(std::uint16_t))),
          levels(allocateScratch(static_cast<std::size_t>(grid.columns))),
          offsets(allocateScratch(static_cast<std::size_t>(grid.columns) * sizeof(std::uint32_t))) {}

    std::shared_ptr<platform::PixelBuffer> columnSums;
    std::shared_ptr<platform::PixelBuffer> levels;
    std::shared_ptr<platform::PixelBuffer> offsets;
};

// Where result rows are drawn: rows [firstRow, ...) of a result of width x height,
// row y at bits + (y - firstRow) * stride.
struct RowTarget {
    std::uint8_t* bits;
    std::size_t stride;
    int width;
    int height;
    int firstRow;
    bool stream;  // written past the caches
};

// What every row of cells of one conversion shares; the tiles are made on first use
// unless all are made already (then drawing only reads them).
struct CellRowsSource {
    const Raster& work;
    const Grid& grid;
    int blockSize;
    const LevelOfSum& level;
    const std::uint8_t* tileSets;
    ScaledTiles& scaled;
    const Background* background;  // null: undrawn pixels stay as they are
};

// Draws the rows of cells [firstCell, endCell) into the target's rows.
template <int S>
void drawCellRows(const CellRowsSource& from, const RowTarget& target, int firstCell, int endCell, RowScratch& scratch) {
    const int width = target.width;
    const int height = target.height;
    if (width == 0 || height == 0) return;
    const Raster& work = from.work;
    const Background* background = from.background;
    ScaledTiles& scaled = from.scaled;
    const std::size_t stride = target.stride;
    const std::size_t rowStride = scaledRowStride(S);
    const int fullCells = width / S;              // cells wholly inside horizontally
    const int edgeWidth = width - fullCells * S;  // pixels of the clipped cell after them
    const int drawnCells = fullCells + (edgeWidth > 0 ? 1 : 0);
    const bool stream = target.stream;
    const LevelsOfRow levelsOfRowNow = levelsOfRowFor(from.blockSize);
    const LevelLookup lookup = from.level.lookup();
    const std::uint32_t* made = scaled.madeOffsets();

    const std::size_t columns = static_cast<std::size_t>(from.grid.columns);
    std::uint16_t* columnSums = reinterpret_cast<std::uint16_t*>(scratch.columnSums->data());
    std::uint8_t* levels = scratch.levels->data();
    std::uint32_t* offsets = reinterpret_cast<std::uint32_t*>(scratch.offsets->data());

    std::unique_ptr<const OffsetsBySum> bySum;
    if (from.blockSize == 1 && made != nullptr) bySum = std::make_unique<const OffsetsBySum>(made, lookup);
    const bool someAbsent = made == nullptr || scaled.anyAbsent();
#if defined(__x86_64__) || defined(__i386__)
    ShuffledOffsetsBySum shuffled;
    const bool shuffle = S == 4 && bySum && !someAbsent && shuffled.make(lookup);
#endif
    const bool rowsAligned = stride % 16 == 0;
    const auto rowAt = [&](int y) { return target.bits + static_cast<std::size_t>(y - target.firstRow) * stride; };

    for (int v = firstCell; v < endCell; ++v) {
        const int top = v * S;
        if (top >= height) break;  // the cells below draw nothing (and their blocks lie outside)
        const int bottom = std::min(top + S, height);
        const std::uint8_t* rowSets = from.tileSets + static_cast<std::size_t>(v) * columns;
        bool allDrawn;
        if (bySum) {
            const std::uint8_t* pixels = work.constScanLine(v);
            int done = 0;
#if defined(__x86_64__) || defined(__i386__)
            if (shuffle) done = shuffled.ofRow(rowSets, pixels, drawnCells, offsets);
#endif
            const std::uint8_t* rest = pixels + static_cast<std::size_t>(done) * 3;
            allDrawn = someAbsent ? bySum->ofRow<true>(rowSets + done, rest, drawnCells - done, offsets + done)
                                  : bySum->ofRow<false>(rowSets + done, rest, drawnCells - done, offsets + done);
        } else {
            levelsOfRowNow(work, v, lookup, levels, columnSums);
            if (made == nullptr)
                allDrawn = offsetsOfRow(scaled, rowSets, levels, drawnCells, offsets);
            else if (someAbsent)
                allDrawn = offsetsOfRow(made, rowSets, levels, drawnCells, offsets);
            else {
                offsetsOfDrawnRow<S>(rowSets, levels, drawnCells, offsets);
                allDrawn = true;
            }
        }
        bool written = false;
#if defined(__SSE2__)
        if (allDrawn && rowsAligned && platform::cpuFeatures().sse2) {
            writeDrawnCellRow<S>(rowAt(top), stride, bottom - top, scaled.data(), offsets, fullCells, stream);
            written = true;
        }
#endif
        for (int y = top; y < bottom; ++y) {
            std::uint8_t* row = rowAt(y);
            const std::uint8_t* tileRows = scaled.data() + static_cast<std::size_t>(y - top) * rowStride;
            const RowCells<S> cells{row, tileRows, offsets, y, background};
            if (!written) cells.write(fullCells, allDrawn, stream);
            if (edgeWidth > 0) {
                const std::uint32_t offset = offsets[static_cast<std::size_t>(fullCells)];
                std::uint8_t* out = row + static_cast<std::size_t>(fullCells) * RowCells<S>::kBytes;
                if (offset != kAbsent)
                    std::memcpy(out, tileRows + offset, static_cast<std::size_t>(edgeWidth) * 3);
                else if (background != nullptr)
                    background->fill(row, y, fullCells * S, width);
            }
        }
    }
#if defined(__SSE2__)
    if (stream) _mm_sfence();  // the streamed stores reach memory before anyone reads the result
#endif
}

void drawCellRowsFor(int symbolSize, const CellRowsSource& from, const RowTarget& target, int firstCell, int endCell,
                     RowScratch& scratch) {
    switch (symbolSize) {
    case 4: return drawCellRows<4>(from, target, firstCell, endCell, scratch);
    case 8: return drawCellRows<8>(from, target, firstCell, endCell, scratch);
    case 16: return drawCellRows<16>(from, target, firstCell, endCell, scratch);
    default: throw std::logic_error("symbol size outside the settings' choices");
    }
}

// Every row of cells of a whole result raster.
void drawResult(int symbolSize, const CellRowsSource& from, Raster& target, RowScratch& scratch) {
    if (from.grid.cells() >= static_cast<std::size_t>(tiles::kEntries) * symbolSize * symbolSize) from.scaled.makeAll();
    const RowTarget rows{target.bits(), target.stride(), target.width(), target.height(), 0, target.pixelBytes() >= kStreamFrom};
    drawCellRowsFor(symbolSize, from, rows, 0, from.grid.rows, scratch);
}

// ---- Sizing the result ------------------------------------------------------------

// The plain steps: height, then width, by the resize rule.
void resizeResult(Raster& result, int sourceWidth, int sourceHeight, int finalScale) {
    result.setHeight(scaledSide(sourceHeight, finalScale));
    result.setWidth(scaledSide(sourceWidth, finalScale));
}

}  // namespace

platform::Raster convertToMosaic(const MosaicSettings& settings, platform::Graphic* source, Raster& workBitmap,
                                 Raster& resultBitmap, const tiles::TileTable& tileTable, platform::Random& random,
                                 ProgressSink& progress) {
    if (source == nullptr) throw platform::Error(kNoSourcePictureMessage);
    if (resultBitmap.format() != platform::PixelFormat::Rgb24)
        throw std::invalid_argument("the result raster must have 24 bits per pixel");

    const int symbolSize = settings.symbolSize;
    const int finalScale = settings.finalScale;
    const int blockSize = settings.blockSize();
    const int divisor = settings.levelDivisor();

    CopyGraphicToBitmap(workBitmap, *source);
    const int width = workBitmap.width();
    const int height = workBitmap.height();

    // Both failures of the first cell come before it reads any progress or draws.
    if (divisor == 0 || width == 0) {
        resizeResult(resultBitmap, width, height, finalScale);
        if (divisor == 0) throw platform::Error("Division by zero");
        throw platform::Error("Invalid floating point operation");
    }

    // A side no raster can have fails in the plain steps, at the side it concerns.
    if (!fitsInt(width, finalScale) || !fitsInt(height, finalScale)) resizeResult(resultBitmap, width, height, finalScale);

    const Grid grid{width / blockSize + 1, height / blockSize + 1};
    auto tileSets = allocateScratch(grid.cells());
    ScaledTiles scaledTiles(tileTable, symbolSize);
    const LevelOfSum level(BrightnessLevel(divisor), blockSize);
    RowScratch scratch(width, grid);

    // The resize, into a fresh raster where the old one would be reallocated or copied.
    Raster fresh(platform::PixelLayout::rgb24());
    bool writeFresh = false;
    const int newWidth = width * finalScale;
    const int newHeight = height * finalScale;
    const bool sameSize = newWidth == resultBitmap.width() && newHeight == resultBitmap.height();
    if (!sameSize || resultBitmap.sharesPixels())
        writeFresh = fresh.tryReset(newWidth, newHeight, platform::PixelLayout::rgb24()) == 0;
    if (!writeFresh) {
        resizeResult(resultBitmap, width, height, finalScale);
        resultBitmap.bits();  // the pixels made its own now, while a failure still belongs to the resize
    }

    reportAndDraw(grid, width, blockSize, tileSets->data(), random, progress);
    if (writeFresh) {
        const Background background{&resultBitmap};
        const CellRowsSource from{workBitmap, grid, blockSize, level, tileSets->data(), scaledTiles, &background};
        drawResult(symbolSize, from, fresh, scratch);
        resultBitmap = std::move(fresh);
    } else {
        const CellRowsSource from{workBitmap, grid, blockSize, level, tileSets->data(), scaledTiles, nullptr};
        drawResult(symbolSize, from, resultBitmap, scratch);
    }
    return resultBitmap;
}

// ---- Conversions drawn in stripes ---------------------------------------------------

struct MosaicPlan::State {
    State(const MosaicSettings& settings, int width, int height, const tiles::TileTable& table)
        : symbolSize(settings.symbolSize),
          blockSize(settings.blockSize()),
          sourceWidth(width),
          sourceHeight(height),
          resultWidth(scaledSide(width, settings.finalScale)),
          resultHeight(scaledSide(height, settings.finalScale)),
          grid{width / blockSize + 1, height / blockSize + 1},
          tileSets(allocateScratch(grid.cells())),
          scaled(table, symbolSize),
          level(BrightnessLevel(settings.levelDivisor()), blockSize) {
        // Every tile made now, so that drawing only reads them.
        scaled.makeAll();
    }

    int symbolSize;
    int blockSize;
    int sourceWidth;
    int sourceHeight;
    int resultWidth;
    int resultHeight;
    Grid grid;
    std::shared_ptr<platform::PixelBuffer> tileSets;
    mutable ScaledTiles scaled;  // all made at once: drawing only reads it
    LevelOfSum level;
    Raster noOldPixels{platform::PixelLayout::rgb24()};  // so that undrawn pixels are white
};

namespace {

// The first cell's failures, in the whole conversion's order, before anything is had.
const MosaicSettings& checkedPlanSettings(const MosaicSettings& settings, int sourceWidth, int sourceHeight) {
    if (sourceWidth < 0 || sourceHeight < 0) throw std::invalid_argument("a source side below 0");
    if (settings.levelDivisor() == 0) throw platform::Error("Division by zero");
    if (sourceWidth == 0) throw platform::Error("Invalid floating point operation");
    return settings;
}

}  // namespace

MosaicPlan::MosaicPlan(const MosaicSettings& settings, int sourceWidth, int sourceHeight, const tiles::TileTable& tileTable)
    : state_(std::make_unique<State>(checkedPlanSettings(settings, sourceWidth, sourceHeight), sourceWidth, sourceHeight,
                                     tileTable)) {}

MosaicPlan::~MosaicPlan() = default;

void MosaicPlan::chooseTiles(platform::Random& random, ProgressSink& progress) {
    reportAndDraw(state_->grid, state_->sourceWidth, state_->blockSize, state_->tileSets->data(), random, progress);
}

int MosaicPlan::resultWidth() const { return state_->resultWidth; }
int MosaicPlan::resultHeight() const { return state_->resultHeight; }
int MosaicPlan::cellHeight() const { return state_->symbolSize; }

int MosaicPlan::sourceRowsFor(int resultRowEnd) const {
    const State& s = *state_;
    const int end = std::clamp(resultRowEnd, 0, s.resultHeight);
    const std::int64_t cellRows = (std::int64_t{end} + s.symbolSize - 1) / s.symbolSize;
    return static_cast<int>(std::min<std::int64_t>(cellRows * s.blockSize, s.sourceHeight));
}

void MosaicPlan::drawRows(const Raster& source, int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) const {
    const State& s = *state_;
    if (source.format() != platform::PixelFormat::Rgb24 || source.width() != s.sourceWidth || source.height() != s.sourceHeight)
        throw std::invalid_argument("the source must have 24 bits per pixel and the plan's size");
    const std::int64_t end = std::int64_t{firstRow} + rowCount;
    if (firstRow < 0 || rowCount < 0 || end > s.resultHeight || firstRow % s.symbolSize != 0 ||
        (rowCount % s.symbolSize != 0 && end != s.resultHeight))
        throw std::invalid_argument("the rows must be whole rows of cells inside the result");
    if (rowCount == 0 || s.resultWidth == 0) return;
    if (stride < static_cast<std::size_t>(s.resultWidth) * 3) throw std::invalid_argument("rows overlap");

    RowScratch scratch(s.sourceWidth, s.grid);
    const Background white{&s.noOldPixels};
    const CellRowsSource from{source, s.grid, s.blockSize, s.level, s.tileSets->data(), s.scaled, &white};
    // Large stripes only are written past the caches: a small one is read again soon.
    const bool stream = stride * static_cast<std::size_t>(rowCount) >= kStreamFrom;
    const RowTarget target{out, stride, s.resultWidth, static_cast<int>(end), firstRow, stream};
    const int firstCell = firstRow / s.symbolSize;
    const int endCell = static_cast<int>((end + s.symbolSize - 1) / s.symbolSize);
    drawCellRowsFor(s.symbolSize, from, target, firstCell, endCell, scratch);
}

}  // namespace mosaic
