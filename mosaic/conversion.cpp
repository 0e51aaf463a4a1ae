#include "mosaic/conversion.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "mosaic/brightness_level.h"
#include "mosaic/copy_graphic_to_bitmap.h"
#include "mosaic/progress_position.h"
#include "platform/error.h"
#include "platform/pixel_buffer.h"
#include "platform/scaled_draw.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// How the conversion is laid out for speed.
//
// What anyone can observe of a conversion is the order of its progress positions and
// random draws (cell by cell, column by column), the pixels it leaves, and where it
// fails. The pixel work itself does not depend on the order of the cells: a cell's
// level depends only on its sample block, and cells do not overlap. So the work runs
// in three passes, with one byte a cell for its level and one for its tile set, both
// kept row by row:
//   1. levels, reading WorkBitmap row by row (a running sum of each block row's
//      columns, then one sum per cell);
//   2. column by column, as the user sees it: the progress position of each cell,
//      and the random draws of the cells in the same order;
//   3. tiles, writing the result row by row from tiles scaled once to S x S.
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

// ---- Pass 1: levels -------------------------------------------------------------

// Levels of block row v from its column sums (one value per channel of a source
// row): cells wholly inside sum 3d values, the last cell only what lies inside.
template <int d, typename Sum>
void levelsOfBlockRow(const Sum* sums, int sourceWidth, const Grid& grid, int v, BrightnessLevel level, std::uint8_t* levels) {
    const int full = sourceWidth / d;  // grid.columns == full + 1
    std::uint8_t* out = levels + static_cast<std::size_t>(v) * static_cast<std::size_t>(grid.columns);
    for (int u = 0; u < full; ++u) {
        const Sum* block = sums + static_cast<std::size_t>(3 * d) * static_cast<std::size_t>(u);
        std::uint32_t total = 0;
        for (int k = 0; k < 3 * d; ++k) total += block[k];
        out[u] = static_cast<std::uint8_t>(level.of(total));
    }
    const Sum* rest = sums + static_cast<std::size_t>(3 * d) * static_cast<std::size_t>(full);
    const int restCount = 3 * (sourceWidth - full * d);
    std::uint32_t total = 0;
    for (int k = 0; k < restCount; ++k) total += rest[k];
    out[full] = static_cast<std::uint8_t>(level.of(total));
}

// The running sums of a block row's columns, one per channel of a source row. The
// work goes in blocks of a fixed length so that the compiler turns each into vector
// instructions; the pointers never overlap.
constexpr std::size_t kSumBlock = 64;

void startColumnSums(std::uint16_t* __restrict sums, const std::uint8_t* __restrict row, std::size_t count) {
    std::size_t i = 0;
    for (; i + kSumBlock <= count; i += kSumBlock)
        for (std::size_t k = 0; k < kSumBlock; ++k) sums[i + k] = row[i + k];
    for (; i < count; ++i) sums[i] = row[i];
}

void addToColumnSums(std::uint16_t* __restrict sums, const std::uint8_t* __restrict row, std::size_t count) {
    std::size_t i = 0;
    for (; i + kSumBlock <= count; i += kSumBlock)
        for (std::size_t k = 0; k < kSumBlock; ++k) sums[i + k] = static_cast<std::uint16_t>(sums[i + k] + row[i + k]);
    for (; i < count; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + row[i]);
}

// Every cell's level into levels[v * columns + u]. Samples outside the source add 0.
template <int d>
void computeLevels(const Raster& work, const Grid& grid, BrightnessLevel level, std::uint8_t* levels, std::uint16_t* columnSums) {
    const int width = work.width();
    const int height = work.height();
    const std::size_t channels = static_cast<std::size_t>(width) * 3;
    for (int v = 0; v < grid.rows; ++v) {
        const int y0 = v * d;
        if (y0 >= height) {
            std::fill_n(levels + static_cast<std::size_t>(v) * static_cast<std::size_t>(grid.columns), grid.columns, std::uint8_t{0});
            continue;
        }
        if constexpr (d == 1) {
            levelsOfBlockRow<1>(work.constScanLine(y0), width, grid, v, level, levels);
        } else {
            const int y1 = std::min(y0 + d, height);
            startColumnSums(columnSums, work.constScanLine(y0), channels);
            for (int y = y0 + 1; y < y1; ++y) addToColumnSums(columnSums, work.constScanLine(y), channels);
            levelsOfBlockRow<d>(columnSums, width, grid, v, level, levels);
        }
    }
}

void computeLevelsFor(int blockSize, const Raster& work, const Grid& grid, BrightnessLevel level, std::uint8_t* levels,
                      std::uint16_t* columnSums) {
    switch (blockSize) {
        case 1: return computeLevels<1>(work, grid, level, levels, columnSums);
        case 2: return computeLevels<2>(work, grid, level, levels, columnSums);
        case 4: return computeLevels<4>(work, grid, level, levels, columnSums);
        case 8: return computeLevels<8>(work, grid, level, levels, columnSums);
        case 16: return computeLevels<16>(work, grid, level, levels, columnSums);
        default: throw std::logic_error("block size outside the settings' choices");
    }
}

// ---- Pass 2: progress and tile sets, in the user's order --------------------------

// The progress position of every cell, column by column, and the tile sets of all
// cells drawn in the same order, kept row by row: tileSets[v * columns + u].
void reportAndDraw(const Grid& grid, int sourceWidth, int blockSize, std::uint8_t* tileSets, platform::Random& random,
                   ProgressSink& progress) {
    for (int u = 0; u < grid.columns; ++u) {
        const int position = progressPosition(u, sourceWidth, blockSize);
        for (int v = 0; v < grid.rows; ++v) progress.setPosition(position);
    }
    random.drawTileSetsByColumns(tileSets, static_cast<std::size_t>(grid.columns), static_cast<std::size_t>(grid.rows));
}

// The table entries of the cells, from their levels and tile sets.
struct CellEntries {
    const Grid& grid;
    const std::uint8_t* levels;
    const std::uint8_t* tileSets;

    int of(int u, int v) const {
        const std::size_t cell = static_cast<std::size_t>(v) * static_cast<std::size_t>(grid.columns) + static_cast<std::size_t>(u);
        return tiles::TileTable::index(tileSets[cell], levels[cell]);
    }
};

// ---- Pass 3: tiles ----------------------------------------------------------------

// The table's tiles scaled to S x S, 24 bits, made on first use: the pixel (i, j)
// of a cell is the tile's pixel at the nearest-neighbour indices of i and j.
class ScaledTiles {
public:
    ScaledTiles(const tiles::TileTable& table, int symbolSize)
        : table_(table),
          side_(symbolSize),
          tileBytes_(static_cast<std::size_t>(symbolSize) * static_cast<std::size_t>(symbolSize) * 3),
          memory_(allocateScratch(tileBytes_ * tiles::kEntries)) {
        scaled_.fill(notMade());
    }

    // S rows of 3S bytes, or nullptr when the entry draws nothing.
    const std::uint8_t* get(int index) {
        const std::uint8_t* tile = scaled_[static_cast<std::size_t>(index)];
        return tile != notMade() ? tile : make(index);
    }

private:
    // A marker no tile's pixels can have as their address.
    const std::uint8_t* notMade() const { return reinterpret_cast<const std::uint8_t*>(this); }

    const std::uint8_t* make(int index) {
        const tiles::Tile* tile = table_.entry(index);
        if (tile == nullptr || tile->empty()) return scaled_[static_cast<std::size_t>(index)] = nullptr;
        std::uint8_t* out = memory_->data() + tileBytes_ * static_cast<std::size_t>(index);
        std::array<int, 16> sourceColumn{};
        for (int i = 0; i < side_; ++i) sourceColumn[static_cast<std::size_t>(i)] = platform::nearestSourceIndex(i, side_, tile->width());
        std::uint8_t* p = out;
        for (int j = 0; j < side_; ++j) {
            const int sy = platform::nearestSourceIndex(j, side_, tile->height());
            for (int i = 0; i < side_; ++i, p += 3) {
                const platform::Color c = tile->pixel(sourceColumn[static_cast<std::size_t>(i)], sy);
                p[0] = static_cast<std::uint8_t>(platform::redOf(c));
                p[1] = static_cast<std::uint8_t>(platform::greenOf(c));
                p[2] = static_cast<std::uint8_t>(platform::blueOf(c));
            }
        }
        return scaled_[static_cast<std::size_t>(index)] = out;
    }

    const tiles::TileTable& table_;
    int side_;
    std::size_t tileBytes_;
    std::shared_ptr<platform::PixelBuffer> memory_;
    std::array<const std::uint8_t*, tiles::kEntries> scaled_{};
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

// The cells of one pixel row: the full cells in order, each from its tile's row or,
// when its entry draws nothing, from the background (or left as it is).
template <int S>
struct RowCells {
    static constexpr std::size_t kBytes = 3 * S;

    std::uint8_t* row;
    const std::uint8_t* const* tiles;  // per cell: its scaled tile, or nullptr
    std::size_t tileRow;               // offset of this pixel row inside a scaled tile
    int y;
    const Background* background;

    void undrawn(int u) const {
        if (background != nullptr) background->fill(row, y, u * S, u * S + S);
    }

    void writeCached(int cells) const {
        std::uint8_t* out = row;
        for (int u = 0; u < cells; ++u, out += kBytes) {
            const std::uint8_t* tile = tiles[u];
            if (tile != nullptr) std::memcpy(out, tile + tileRow, kBytes);
            else undrawn(u);
        }
    }

#if defined(__SSE2__)
    // Past the caches, 8 bytes a store: a large result is not read again here, and
    // the caches would otherwise first fetch every line they are about to overwrite.
    // The row starts 8-byte aligned. At S = 4 two cells (24 bytes) make three stores.
    static void stream8(std::uint8_t* out, const std::uint8_t* from) {
        long long word;
        std::memcpy(&word, from, 8);
        _mm_stream_si64(reinterpret_cast<long long*>(static_cast<void*>(out)), word);
    }

    void writeStreamed(int cells) const {
        std::uint8_t* out = row;
        int u = 0;
        if constexpr (S == 4) {
            for (; u + 1 < cells; u += 2, out += 2 * kBytes) {
                const std::uint8_t* left = tiles[u];
                const std::uint8_t* right = tiles[u + 1];
                if (left != nullptr && right != nullptr) {
                    std::uint8_t middle[8];
                    std::memcpy(middle, left + tileRow + 8, 4);
                    std::memcpy(middle + 4, right + tileRow, 4);
                    stream8(out, left + tileRow);
                    stream8(out + 8, middle);
                    stream8(out + 16, right + tileRow + 4);
                } else {
                    if (left != nullptr) std::memcpy(out, left + tileRow, kBytes);
                    else undrawn(u);
                    if (right != nullptr) std::memcpy(out + kBytes, right + tileRow, kBytes);
                    else undrawn(u + 1);
                }
            }
        } else {
            static_assert(kBytes % 8 == 0);
            for (; u < cells; ++u, out += kBytes) {
                const std::uint8_t* tile = tiles[u];
                if (tile == nullptr) {
                    undrawn(u);
                    continue;
                }
                for (std::size_t i = 0; i < kBytes; i += 8) stream8(out + i, tile + tileRow + i);
            }
        }
        for (; u < cells; ++u, out += kBytes) {
            if (tiles[u] != nullptr) std::memcpy(out, tiles[u] + tileRow, kBytes);
            else undrawn(u);
        }
    }
#endif
};

// Results at least this large are written past the caches, at S = 4 and 8 (at 16 the
// cell rows are long enough for the plain copies to be as fast).
constexpr std::size_t kStreamFrom = std::size_t{16} << 20;

template <int S>
void drawTiles(Raster& target, const Grid& grid, const CellEntries& entries, ScaledTiles& scaled, const Background* background) {
    const int width = target.width();
    const int height = target.height();
    if (width == 0 || height == 0) return;
    std::uint8_t* bits = target.bits();
    const std::size_t stride = target.stride();
    const int fullCells = width / S;            // cells wholly inside horizontally
    const int edgeWidth = width - fullCells * S;  // pixels of the clipped cell after them
#if defined(__SSE2__)
    const bool stream = S < 16 && target.pixelBytes() >= kStreamFrom;
#endif
    std::unique_ptr<const std::uint8_t*[]> rowTiles(new const std::uint8_t*[static_cast<std::size_t>(grid.columns)]);

    for (int v = 0; v < grid.rows; ++v) {
        const int top = v * S;
        if (top >= height) break;
        const int bottom = std::min(top + S, height);
        for (int u = 0; u <= fullCells; ++u) rowTiles[static_cast<std::size_t>(u)] = scaled.get(entries.of(u, v));
        for (int y = top; y < bottom; ++y) {
            std::uint8_t* row = bits + static_cast<std::size_t>(y) * stride;
            const std::size_t tileRow = static_cast<std::size_t>(y - top) * RowCells<S>::kBytes;
            const RowCells<S> cells{row, rowTiles.get(), tileRow, y, background};
#if defined(__SSE2__)
            if (stream && reinterpret_cast<std::uintptr_t>(row) % 8 == 0) cells.writeStreamed(fullCells);
            else cells.writeCached(fullCells);
#else
            cells.writeCached(fullCells);
#endif
            if (edgeWidth > 0) {
                const std::uint8_t* tile = rowTiles[static_cast<std::size_t>(fullCells)];
                std::uint8_t* out = row + static_cast<std::size_t>(fullCells) * RowCells<S>::kBytes;
                if (tile != nullptr) std::memcpy(out, tile + tileRow, static_cast<std::size_t>(edgeWidth) * 3);
                else if (background != nullptr) background->fill(row, y, fullCells * S, width);
            }
        }
    }
#if defined(__SSE2__)
    if (stream) _mm_sfence();  // the streamed stores reach memory before anyone reads the result
#endif
}

void drawTilesFor(int symbolSize, Raster& target, const Grid& grid, const CellEntries& entries, ScaledTiles& scaled,
                  const Background* background) {
    switch (symbolSize) {
        case 4: return drawTiles<4>(target, grid, entries, scaled, background);
        case 8: return drawTiles<8>(target, grid, entries, scaled, background);
        case 16: return drawTiles<16>(target, grid, entries, scaled, background);
        default: throw std::logic_error("symbol size outside the settings' choices");
    }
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
    if (resultBitmap.format() != platform::PixelFormat::Rgb24) throw std::invalid_argument("the result raster must have 24 bits per pixel");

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
    auto levels = allocateScratch(grid.cells());
    auto tileSets = allocateScratch(grid.cells());
    auto columnSums = allocateScratch(static_cast<std::size_t>(width) * 3 * sizeof(std::uint16_t));
    ScaledTiles scaledTiles(tileTable, symbolSize);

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

    computeLevelsFor(blockSize, workBitmap, grid, BrightnessLevel(divisor), levels->data(),
                     reinterpret_cast<std::uint16_t*>(columnSums->data()));
    reportAndDraw(grid, width, blockSize, tileSets->data(), random, progress);
    const CellEntries entries{grid, levels->data(), tileSets->data()};
    if (writeFresh) {
        const Background background{&resultBitmap};
        drawTilesFor(symbolSize, fresh, grid, entries, scaledTiles, &background);
        resultBitmap = std::move(fresh);
    } else {
        drawTilesFor(symbolSize, resultBitmap, grid, entries, scaledTiles, nullptr);
    }
    return resultBitmap;
}

}  // namespace mosaic
