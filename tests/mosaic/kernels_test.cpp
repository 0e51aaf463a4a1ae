// The conversion's kernels as chosen for this processor against their plain forms, on
// rows of every width near the vector steps, every count of rows a block can have, and
// outputs at every alignment; and the plain-path switch turning every vector form off.

#include "mosaic/kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mosaic/brightness_level.h"
#include "mosaic/scaled_tiles.h"
#include "platform/cpu_features.h"

namespace {

using mosaic::detail::Kernels;

// Starts from a default table and lets the two plain registrars fill it, so the level, offset and
// row-writer entries compared below do not depend on the processor the test runs on.
Kernels plainKernels() {
    Kernels plain;
    mosaic::detail::addPlainLevelKernels(plain);
    mosaic::detail::addPlainRowWriters(plain);
    return plain;
}

// Keeps the low eight bits of each generator output. The standard fixes the mt19937 sequence, so a
// seed gives the same bytes on every platform and a failing case can be repeated from its trace.
std::vector<std::uint8_t> randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

// A run checks one branch only, depending on whether the plain path is forced. The forced branch
// compares function pointers, so it demands the very same plain functions and not merely equal
// results.
TEST(Kernels, ThePlainSwitchTurnsEveryVectorFormOff) {
    const Kernels plain = plainKernels();
    const Kernels& chosen = mosaic::detail::kernels();
    if (platform::scalarForced()) {
        EXPECT_EQ(chosen.levelsOfRow, plain.levelsOfRow);
        EXPECT_EQ(chosen.offsetsOfDrawnRow, plain.offsetsOfDrawnRow);
        EXPECT_EQ(chosen.writeDrawnRow, plain.writeDrawnRow);
        // These two kinds of kernel are optional and null on the plain path, so a caller has to
        // test the pointer first, as the tests below do.
        EXPECT_EQ(chosen.offsetsOfPixelRow, nullptr);
        for (auto writer : chosen.writeDrawnCellRow) EXPECT_EQ(writer, nullptr);
    } else {
        // Comparing two booleans checks both directions: a kernel present without its processor
        // feature fails, and so does a feature whose kernel was left out.
        EXPECT_EQ(chosen.writeDrawnCellRow[0] != nullptr, platform::cpuFeatures().sse2);
        EXPECT_EQ(chosen.offsetsOfPixelRow != nullptr, platform::cpuFeatures().ssse3);
    }
}

// Runs both forms on the same rows and compares the whole output buffers. The first mismatch ends
// the test, with the trace naming block size, width and row count.
TEST(Kernels, LevelsOfARowMatchThePlainForm) {
    const Kernels plain = plainKernels();
    const Kernels& chosen = mosaic::detail::kernels();
    const int blockSizes[] = {1, 2, 4, 8, 16};
    for (int slot = 0; slot < 5; ++slot) {
        // The slot is the base-two logarithm of the block side, so slot 2 stands for 4 x 4 blocks.
        // There a full white block sums to 16 * 3 * 255 = 12240, which is 255 times the first
        // divisor, 48, and 1360 times the second, 9.
        const int d = blockSizes[slot];
        // A divisor that spreads the sums of a block over every level, and one that caps many.
        for (int divisor : {3 * d * d, d * d / 2 + 1}) {
            const mosaic::detail::LevelOfSum level(mosaic::BrightnessLevel(divisor), d);
            // Widths run from 1 to 53, which covers rows narrower than a block, exact multiples
            // and up to three blocks of 16 with 5 pixels over. Row counts below d stand for a
            // block cut short at the bottom edge.
            for (int width = 1; width <= 3 * 16 + 5; ++width)
                for (int rowCount = 1; rowCount <= d; ++rowCount) {
                    SCOPED_TRACE("d " + std::to_string(d) + ", width " + std::to_string(width) + ", rows " +
                                 std::to_string(rowCount));
                    std::vector<std::vector<std::uint8_t>> rows;
                    std::vector<const std::uint8_t*> rowPointers;
                    // Each row is its own allocation of exactly width * 3 bytes, with no padding
                    // behind the last pixel. As r stays below 31, no two pairs of width and row
                    // share a seed.
                    for (int r = 0; r < rowCount; ++r)
                        rows.push_back(randomBytes(static_cast<std::size_t>(width) * 3, static_cast<unsigned>(width * 31 + r)));
                    for (const auto& row : rows) rowPointers.push_back(row.data());
                    // Leaves room for a last block cut short. When d divides the width there is a
                    // spare cell: width 32 with d 16 gives 3 cells for 2 blocks, and a stray write
                    // by one form alone changes its 0xEE and fails the comparison.
                    const std::size_t cells = static_cast<std::size_t>(width / d + 1);
                    std::vector<std::uint8_t> expected(cells, 0xEE), got(cells, 0xEE);
                    std::vector<std::uint16_t> sums(static_cast<std::size_t>(width) * 3);
                    plain.levelsOfRow[static_cast<std::size_t>(slot)](rowPointers.data(), rowCount, width, level.lookup(),
                                                                      expected.data(), sums.data());
                    // The scratch sums are handed over as the plain form left them, so a chosen
                    // form that counted on zeroed scratch would be caught.
                    chosen.levelsOfRow[static_cast<std::size_t>(slot)](rowPointers.data(), rowCount, width, level.lookup(),
                                                                       got.data(), sums.data());
                    ASSERT_EQ(got, expected);
                }
        }
    }
}

TEST(Kernels, TileOffsetsMatchThePlainForm) {
    const Kernels plain = plainKernels();
    const Kernels& chosen = mosaic::detail::kernels();
    // Starts at zero cells, so an empty row is covered as well as every remainder around the
    // vector steps.
    for (int slot = 0; slot < 3; ++slot)
        for (int cells = 0; cells <= 40; ++cells) {
            SCOPED_TRACE(std::to_string(slot) + ", " + std::to_string(cells) + " cells");
            auto sets = randomBytes(static_cast<std::size_t>(cells), static_cast<unsigned>(cells));
            // Tile sets are table indices and must stay below kTileSets, while the levels may take
            // any byte value.
            for (std::uint8_t& set : sets) set %= tiles::kTileSets;
            const auto levels = randomBytes(static_cast<std::size_t>(cells), static_cast<unsigned>(cells + 100));
            // The extra entry past the last cell holds 7 in both vectors, so an offset stored
            // there by one form alone shows up.
            std::vector<std::uint32_t> expected(static_cast<std::size_t>(cells) + 1, 7u), got(expected);
            plain.offsetsOfDrawnRow[static_cast<std::size_t>(slot)](sets.data(), levels.data(), cells, expected.data());
            chosen.offsetsOfDrawnRow[static_cast<std::size_t>(slot)](sets.data(), levels.data(), cells, got.data());
            ASSERT_EQ(got, expected);
        }
}

// The shuffle kernel, where there is one, against each pixel's level worked out plainly,
// for the two level rules of 4 x 4 tiles with blocks of one pixel (divisors 3 and 1).
TEST(Kernels, PixelOffsetsWithByteShufflesMatchEachPixelsLevel) {
    const Kernels& chosen = mosaic::detail::kernels();
    if (chosen.offsetsOfPixelRow == nullptr) GTEST_SKIP() << "no byte shuffles here";
    for (int divisor : {3, 1}) {
        const mosaic::detail::LevelOfSum level(mosaic::BrightnessLevel(divisor), 1);
        mosaic::detail::PixelLevelShuffle shuffle;
        // This has to stop the test on failure, because the kernel below reads the shuffle that
        // this call fills in.
        ASSERT_TRUE(chosen.makePixelLevelShuffle(level.lookup(), shuffle));
        for (int cells : {16, 17, 47, 64}) {
            auto sets = randomBytes(static_cast<std::size_t>(cells), 3);
            for (std::uint8_t& set : sets) set %= tiles::kTileSets;
            const auto pixels = randomBytes(static_cast<std::size_t>(cells) * 3, static_cast<unsigned>(cells));
            std::vector<std::uint32_t> got(static_cast<std::size_t>(cells), 7u);
            const int done = chosen.offsetsOfPixelRow(shuffle, sets.data(), pixels.data(), cells, got.data());
            // The kernel handles whole groups of 16 and returns how many cells it did: 47 cells
            // give 32, leaving 15 to its caller. Only the finished cells are checked below.
            EXPECT_EQ(done, cells / 16 * 16);
            for (int u = 0; u < done; ++u) {
                // Widened to 32 bits before adding, since three channels reach 765, beyond a byte.
                const std::uint32_t sum = std::uint32_t{pixels[3 * u]} + pixels[3 * u + 1] + pixels[3 * u + 2];
                const auto index = static_cast<std::uint32_t>(tiles::TileTable::index(sets[u], level.lookup().of<1>(sum)));
                // The kernel yields byte offsets into the scaled tiles, not tile numbers, hence
                // the factor of one 4 x 4 tile's size.
                ASSERT_EQ(got[static_cast<std::size_t>(u)], index * mosaic::detail::scaledTileBytes(4)) << "cell " << u;
            }
        }
    }
}

// Rows written by the chosen writers and by the plain one, plain and past the caches,
// starting at every alignment, down all the rows of a cell and row by row.
TEST(Kernels, RowWritersMatchThePlainFormAtEveryAlignment) {
    const Kernels plain = plainKernels();
    const Kernels& chosen = mosaic::detail::kernels();
    const int symbolSizes[] = {4, 8, 16};
    for (int slot = 0; slot < 3; ++slot) {
        const int S = symbolSizes[slot];
        const std::size_t tileBytes = mosaic::detail::scaledTileBytes(S);
        // Tiles whose padding past each row's pixels is zero, as the scaled tiles have it.
        std::vector<std::uint8_t> tiles = randomBytes(tileBytes * 8, static_cast<unsigned>(S));
        for (std::size_t row = 0; row < tiles.size() / mosaic::detail::scaledRowStride(S); ++row)
            for (std::size_t i = static_cast<std::size_t>(S) * 3; i < mosaic::detail::scaledRowStride(S); ++i)
                tiles[row * mosaic::detail::scaledRowStride(S) + i] = 0;
        for (int cells : {1, 5, 70})
            for (std::size_t misalignment = 0; misalignment < 16; ++misalignment)
                for (bool stream : {false, true}) {
                    SCOPED_TRACE("S " + std::to_string(S) + ", " + std::to_string(cells) + " cells at +" +
                                 std::to_string(misalignment) + (stream ? ", streamed" : ""));
                    std::vector<std::uint32_t> offsets(static_cast<std::size_t>(cells));
                    // Five and eight share no factor, so the tiles come in the order 3, 0, 5, 2,
                    // 7, 4, 1, 6 and then repeat: neighbouring cells always differ and 70 cells
                    // use all eight tiles.
                    for (int u = 0; u < cells; ++u)
                        offsets[static_cast<std::size_t>(u)] = static_cast<std::uint32_t>(tileBytes * ((u * 5 + 3) % 8));
                    const std::size_t rowBytes = static_cast<std::size_t>(cells) * 3 * static_cast<std::size_t>(S);
                    // A multiple of 16, so every row of the cell keeps the misalignment of the
                    // first, with at least 16 bytes between rows. One cell of size 4 has 12 bytes
                    // a row and gets a stride of 32.
                    const std::size_t stride = (rowBytes + 16 + 15) / 16 * 16;
                    alignas(16) static std::uint8_t expected[16 * 4096], got[16 * 4096];
                    // The largest case, 70 cells of size 16, needs 3376 * 16 + 16 = 54032 of the
                    // 65536 bytes. The final 16 make room for the shifted start.
                    ASSERT_LE(stride * static_cast<std::size_t>(S) + 16, sizeof expected);
                    // The buffers are static and keep the previous case's bytes, so both are
                    // marked afresh. Comparing them whole then also catches writes before the
                    // start, between rows and after the last one.
                    std::memset(expected, 0x5A, sizeof expected);
                    std::memset(got, 0x5A, sizeof got);
                    // The reference is written without streaming in both modes, because streaming
                    // may change how bytes reach memory but not their values.
                    for (int y = 0; y < S; ++y)
                        plain.writeDrawnRow[static_cast<std::size_t>(slot)](
                            expected + misalignment + static_cast<std::size_t>(y) * stride,
                            tiles.data() + static_cast<std::size_t>(y) * mosaic::detail::scaledRowStride(S), offsets.data(),
                            cells, false);
                    // A cell-row writer does all S rows in one call and takes the stride itself.
                    // Where there is none, the row writer is called once for each row.
                    if (chosen.writeDrawnCellRow[static_cast<std::size_t>(slot)] != nullptr)
                        chosen.writeDrawnCellRow[static_cast<std::size_t>(slot)](got + misalignment, stride, S, tiles.data(),
                                                                                 offsets.data(), cells, stream);
                    else
                        for (int y = 0; y < S; ++y)
                            chosen.writeDrawnRow[static_cast<std::size_t>(slot)](
                                got + misalignment + static_cast<std::size_t>(y) * stride,
                                tiles.data() + static_cast<std::size_t>(y) * mosaic::detail::scaledRowStride(S), offsets.data(),
                                cells, stream);
                    // Streamed stores are weakly ordered, so they are fenced once after the whole
                    // cell and before the comparison.
                    mosaic::detail::fenceStreamedStores();
                    ASSERT_EQ(std::memcmp(got, expected, sizeof got), 0) << "down all rows";
                    // Without this reset the second pass could succeed on pixels left by the
                    // first. The expected bytes are kept, as both ways of writing must give the
                    // same picture.
                    std::memset(got, 0x5A, sizeof got);
                    for (int y = 0; y < S; ++y)
                        chosen.writeDrawnRow[static_cast<std::size_t>(slot)](
                            got + misalignment + static_cast<std::size_t>(y) * stride,
                            tiles.data() + static_cast<std::size_t>(y) * mosaic::detail::scaledRowStride(S), offsets.data(),
                            cells, stream);
                    mosaic::detail::fenceStreamedStores();
                    ASSERT_EQ(std::memcmp(got, expected, sizeof got), 0) << "row by row";
                }
    }
}

}  // namespace
