#include "mosaic/conversion.h"

#include <algorithm>
#include <array>
#include <bitset>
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

// How the conversion is laid out for speed.
//
// What anyone can observe of a conversion is the order of its progress positions and
// random draws (cell by cell, column by column), the pixels it leaves, and where it
// fails. The pixel work itself does not depend on the order of the cells: a cell's
// level depends only on its sample block, and cells do not overlap. So the work runs
// in three passes over a plan of one 16-bit number a cell:
//   1. levels, reading WorkBitmap row by row (a running sum of each block row's
//      columns, then one sum per cell);
//   2. column by column, as the user sees it: the progress position and the random
//      draw of each cell, turning its level into its table entry;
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
void levelsOfBlockRow(const Sum* sums, int sourceWidth, const Grid& grid, int v, BrightnessLevel level, std::uint16_t* plan) {
    const int full = sourceWidth / d;  // grid.columns == full + 1
    std::uint16_t* out = plan + v;
    for (int u = 0; u < full; ++u) {
        const Sum* block = sums + static_cast<std::size_t>(3 * d) * static_cast<std::size_t>(u);
        std::uint32_t total = 0;
        for (int k = 0; k < 3 * d; ++k) total += block[k];
        out[static_cast<std::size_t>(u) * static_cast<std::size_t>(grid.rows)] = static_cast<std::uint16_t>(level.of(total));
    }
    const Sum* rest = sums + static_cast<std::size_t>(3 * d) * static_cast<std::size_t>(full);
    const int restCount = 3 * (sourceWidth - full * d);
    std::uint32_t total = 0;
    for (int k = 0; k < restCount; ++k) total += rest[k];
    out[static_cast<std::size_t>(full) * static_cast<std::size_t>(grid.rows)] = static_cast<std::uint16_t>(level.of(total));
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

// Every cell's level into plan[u * rows + v]. Samples outside the source add 0.
template <int d>
void computeLevels(const Raster& work, const Grid& grid, BrightnessLevel level, std::uint16_t* plan, std::uint16_t* columnSums) {
    const int width = work.width();
    const int height = work.height();
    const std::size_t channels = static_cast<std::size_t>(width) * 3;
    for (int v = 0; v < grid.rows; ++v) {
        const int y0 = v * d;
        if (y0 >= height || width == 0) {
            for (int u = 0; u < grid.columns; ++u)
                plan[static_cast<std::size_t>(u) * static_cast<std::size_t>(grid.rows) + static_cast<std::size_t>(v)] = 0;
            continue;
        }
        if constexpr (d == 1) {
            levelsOfBlockRow<1>(work.constScanLine(y0), width, grid, v, level, plan);
        } else {
            const int y1 = std::min(y0 + d, height);
            startColumnSums(columnSums, work.constScanLine(y0), channels);
            for (int y = y0 + 1; y < y1; ++y) addToColumnSums(columnSums, work.constScanLine(y), channels);
            levelsOfBlockRow<d>(columnSums, width, grid, v, level, plan);
        }
    }
}

void computeLevelsFor(int blockSize, const Raster& work, const Grid& grid, BrightnessLevel level, std::uint16_t* plan,
                      std::uint16_t* columnSums) {
    switch (blockSize) {
        case 1: return computeLevels<1>(work, grid, level, plan, columnSums);
        case 2: return computeLevels<2>(work, grid, level, plan, columnSums);
        case 4: return computeLevels<4>(work, grid, level, plan, columnSums);
        case 8: return computeLevels<8>(work, grid, level, plan, columnSums);
        case 16: return computeLevels<16>(work, grid, level, plan, columnSums);
        default: throw std::logic_error("block size outside the settings' choices");
    }
}

// ---- Pass 2: progress and tile sets, in the user's order --------------------------

void chooseTiles(const Grid& grid, int sourceWidth, int blockSize, std::uint16_t* plan, platform::Random& random,
                 ProgressSink& progress) {
    std::uint16_t* cell = plan;
    for (int u = 0; u < grid.columns; ++u) {
        const int position = progressPosition(u, sourceWidth, blockSize);
        for (int v = 0; v < grid.rows; ++v, ++cell) {
            progress.setPosition(position);
            const int tileSet = random.drawTileSet();
            *cell = static_cast<std::uint16_t>(tiles::TileTable::index(tileSet, *cell));
        }
    }
}

// ---- Pass 3: tiles ----------------------------------------------------------------

// The table's tiles scaled to S x S, 24 bits, made on first use: the pixel (i, j)
// of a cell is the tile's pixel at the nearest-neighbour indices of i and j.
class ScaledTiles {
public:
    ScaledTiles(const tiles::TileTable& table, int symbolSize)
        : table_(table),
          side_(symbolSize),
          tileBytes_(static_cast<std::size_t>(symbolSize) * static_cast<std::size_t>(symbolSize) * 3),
          memory_(allocateScratch(tileBytes_ * tiles::kEntries)) {}

    // S rows of 3S bytes, or nullptr when the entry draws nothing.
    const std::uint8_t* get(int index) {
        const auto slot = static_cast<std::size_t>(index);
        if (!made_[slot]) {
            scaled_[slot] = make(index);
            made_[slot] = true;
        }
        return scaled_[slot];
    }

private:
    const std::uint8_t* make(int index) {
        const tiles::Tile* tile = table_.entry(index);
        if (tile == nullptr || tile->empty()) return nullptr;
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
        return out;
    }

    const tiles::TileTable& table_;
    int side_;
    std::size_t tileBytes_;
    std::shared_ptr<platform::PixelBuffer> memory_;
    std::array<const std::uint8_t*, tiles::kEntries> scaled_{};
    std::bitset<tiles::kEntries> made_;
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

template <int S>
void drawTiles(Raster& target, const Grid& grid, const std::uint16_t* plan, ScaledTiles& scaled, const Background* background) {
    constexpr std::size_t kRowBytes = 3 * S;
    const int width = target.width();
    const int height = target.height();
    if (width == 0 || height == 0) return;
    std::uint8_t* bits = target.bits();
    const std::size_t stride = target.stride();
    const int fullCells = width / S;            // cells wholly inside horizontally
    const int edgeWidth = width - fullCells * S;  // pixels of the clipped cell after them
    std::unique_ptr<const std::uint8_t*[]> rowTiles(new const std::uint8_t*[static_cast<std::size_t>(grid.columns)]);

    for (int v = 0; v < grid.rows; ++v) {
        const int top = v * S;
        if (top >= height) break;
        const int bottom = std::min(top + S, height);
        for (int u = 0; u <= fullCells; ++u)
            rowTiles[static_cast<std::size_t>(u)] =
                scaled.get(plan[static_cast<std::size_t>(u) * static_cast<std::size_t>(grid.rows) + static_cast<std::size_t>(v)]);
        for (int y = top; y < bottom; ++y) {
            std::uint8_t* out = bits + static_cast<std::size_t>(y) * stride;
            const std::size_t tileRow = static_cast<std::size_t>(y - top) * kRowBytes;
            for (int u = 0; u < fullCells; ++u, out += kRowBytes) {
                const std::uint8_t* tile = rowTiles[static_cast<std::size_t>(u)];
                if (tile != nullptr) std::memcpy(out, tile + tileRow, kRowBytes);
                else if (background != nullptr) background->fill(bits + static_cast<std::size_t>(y) * stride, y, u * S, u * S + S);
            }
            if (edgeWidth > 0) {
                const std::uint8_t* tile = rowTiles[static_cast<std::size_t>(fullCells)];
                if (tile != nullptr) std::memcpy(out, tile + tileRow, static_cast<std::size_t>(edgeWidth) * 3);
                else if (background != nullptr) background->fill(bits + static_cast<std::size_t>(y) * stride, y, fullCells * S, width);
            }
        }
    }
}

void drawTilesFor(int symbolSize, Raster& target, const Grid& grid, const std::uint16_t* plan, ScaledTiles& scaled,
                  const Background* background) {
    switch (symbolSize) {
        case 4: return drawTiles<4>(target, grid, plan, scaled, background);
        case 8: return drawTiles<8>(target, grid, plan, scaled, background);
        case 16: return drawTiles<16>(target, grid, plan, scaled, background);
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
    auto plan = allocateScratch(grid.cells() * sizeof(std::uint16_t));
    auto columnSums = allocateScratch(static_cast<std::size_t>(width) * 3 * sizeof(std::uint16_t));
    ScaledTiles scaledTiles(tileTable, symbolSize);
    auto* cells = reinterpret_cast<std::uint16_t*>(plan->data());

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

    computeLevelsFor(blockSize, workBitmap, grid, BrightnessLevel(divisor), cells,
                     reinterpret_cast<std::uint16_t*>(columnSums->data()));
    chooseTiles(grid, width, blockSize, cells, random, progress);
    if (writeFresh) {
        const Background background{&resultBitmap};
        drawTilesFor(symbolSize, fresh, grid, cells, scaledTiles, &background);
        resultBitmap = std::move(fresh);
    } else {
        drawTilesFor(symbolSize, resultBitmap, grid, cells, scaledTiles, nullptr);
    }
    return resultBitmap;
}

}  // namespace mosaic
