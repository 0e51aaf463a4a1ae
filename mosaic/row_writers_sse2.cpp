// The row writers with SSE2, for cells whose tiles all draw: 16-byte reads of the tile
// rows joined by byte shifts (the zero padding past a row's pixels adds nothing), and
// 16-byte stores, past the caches for large results.

#include "mosaic/kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

#include "mosaic/row_writers.h"

namespace mosaic::detail {
namespace {

template <int S>
struct DrawnRow : RowCells<S> {
    using RowCells<S>::kBytes;
    using RowCells<S>::row;
    using RowCells<S>::tile;

    // Streamed stores go past the caches: a large result is not read again here, and
    // the caches would otherwise first fetch every line they are about to overwrite.
    // They need out 16-byte aligned.
    template <bool streamed>
    static void store(std::uint8_t* out, __m128i value) {
        if constexpr (streamed)
            _mm_stream_si128(reinterpret_cast<__m128i*>(static_cast<void*>(out)), value);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<void*>(out)), value);
    }

    static __m128i load(const std::uint8_t* from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)); }

    // 48 bytes at a time: 4, 2 or 1 cells.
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
        this->writeEach(u, to);
    }

    // Cells 0..cells-1.
    void writeDrawn(int cells, bool stream) const {
        if (!stream) return writeGroups<false>(0, cells);
        // The first cells by themselves until a cell starts 16-byte aligned, if one can.
        const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(row) % 16;
        for (int head = 0; head < kGroup && head < cells; ++head)
            if ((misalignment + head * kBytes) % 16 == 0) {
                this->writeEach(0, head);
                return writeGroups<true>(head, cells);
            }
        writeGroups<false>(0, cells);
    }
};

template <int S>
void writeDrawnRow(std::uint8_t* row, const std::uint8_t* tileRows, const std::uint32_t* offsets, int cells, bool stream) {
    DrawnRow<S>{{row, tileRows, offsets, 0, nullptr}}.writeDrawn(cells, stream);
}

// All S rows of a row of cells, where every result row starts at the same 16-byte
// alignment (the stride a multiple of 16): a block of cells at a time down all the
// rows, so that the block's tiles stay in the nearest cache while each of its rows is
// written. A block is 768 bytes of a row: at most two of its cache lines are partly
// written when the next row's stores begin, and streamed stores that leave lines
// partly written in many rows at once run several times slower (192-byte blocks made
// 16-row cells twice as slow as plain rows).
template <int S, bool streamed>
void writeDrawnBlocks(std::uint8_t* firstRow, std::size_t stride, int rows, const std::uint8_t* tiles,
                      const std::uint32_t* offsets, int cells, int head) {
    constexpr int kBlock = 768 / (3 * S);
    const auto rowCells = [&](int y) {
        return DrawnRow<S>{{firstRow + static_cast<std::size_t>(y) * stride,
                            tiles + static_cast<std::size_t>(y) * scaledRowStride(S), offsets, y, nullptr}};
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
        for (int head = 0; head < DrawnRow<S>::kGroup && head < cells; ++head)
            if ((misalignment + static_cast<std::size_t>(head) * DrawnRow<S>::kBytes) % 16 == 0)
                return writeDrawnBlocks<S, true>(firstRow, stride, rows, tiles, offsets, cells, head);
    writeDrawnBlocks<S, false>(firstRow, stride, rows, tiles, offsets, cells, 0);
}

}  // namespace

void addSse2RowWriters(Kernels& kernels) {
    kernels.writeDrawnRow = {writeDrawnRow<4>, writeDrawnRow<8>, writeDrawnRow<16>};
    kernels.writeDrawnCellRow = {writeDrawnCellRow<4>, writeDrawnCellRow<8>, writeDrawnCellRow<16>};
}

void fenceStreamedStores() { _mm_sfence(); }

}  // namespace mosaic::detail

#else

namespace mosaic::detail {
void addSse2RowWriters(Kernels&) {}
void fenceStreamedStores() {}
}  // namespace mosaic::detail

#endif
