// The striped encoder's block cache: blocks met again take their coefficients and AC
// bits from the cache, and the file stays byte for byte one libjpeg pass.

#include "formats/jpeg/jpeg_stripe_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_stripe.h"
#include "formats/jpeg/jpeg_striped_encoder.h"
#include "platform/raster.h"
#include "tests/formats/jpeg/jpeg_encode_reference.h"

namespace {

enum class Content {
    Glyphs,      // a mosaic: a few 8 x 8 glyphs in a few colours, cell after cell
    GrayGlyphs,  // the same in gray (red = green = blue)
    NoiseTile,   // one 16 x 16 tile of noise over and over: repeats whose AC bits are long
    Photo,       // noise everywhere: nothing repeats
    GrayPhoto,
    Flat
};

const char* nameOf(Content content) {
    switch (content) {
    case Content::Glyphs: return "glyphs";
    case Content::GrayGlyphs: return "gray glyphs";
    case Content::NoiseTile: return "noise tile";
    case Content::Photo: return "photo";
    case Content::GrayPhoto: return "gray photo";
    case Content::Flat: return "flat";
    }
    return "?";
}

std::uint32_t nextRandom(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

platform::Raster picture(int width, int height, Content content) {
    platform::Raster raster(platform::PixelLayout::rgb24());
    if (raster.tryReset(width, height, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
    static const std::uint8_t kColours[][3] = {{250, 250, 245}, {20, 20, 30}, {200, 40, 40}, {30, 90, 200}};
    std::uint8_t tile[16][16][3];
    std::uint32_t state = 2463534242u;
    for (auto& row : tile)
        for (auto& pixel : row)
            for (std::uint8_t& channel : pixel) channel = static_cast<std::uint8_t>(nextRandom(state));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = row + 3 * x;
            const std::uint32_t noise = nextRandom(state);
            // The glyph and its colours follow the 8 x 8 cell the pixel is in.
            const std::uint32_t cell = static_cast<std::uint32_t>((x / 8) * 7 + (y / 8) * 13);
            const int glyph = static_cast<int>(cell % 5);
            const bool ink = ((x % 8) * (glyph + 1) + (y % 8) * (glyph + 2)) % 5 < 2;
            const std::uint8_t* colour = kColours[ink ? (cell / 5) % 4 : (cell / 20 + 1) % 4];
            switch (content) {
            case Content::Glyphs: std::memcpy(pixel, colour, 3); break;
            case Content::GrayGlyphs: std::memset(pixel, colour[(cell / 3) % 3], 3); break;
            case Content::NoiseTile: std::memcpy(pixel, tile[y % 16][x % 16], 3); break;
            case Content::Photo:
                pixel[0] = static_cast<std::uint8_t>(noise);
                pixel[1] = static_cast<std::uint8_t>(noise >> 8);
                pixel[2] = static_cast<std::uint8_t>(noise >> 16);
                break;
            case Content::GrayPhoto: std::memset(pixel, static_cast<int>(noise & 0xFF), 3); break;
            case Content::Flat:
                pixel[0] = 37;
                pixel[1] = 180;
                pixel[2] = 90;
                break;
            }
        }
    }
    return raster;
}

// Every block in one set and with one tag: only the full comparison of the samples
// tells the blocks apart, and the ways are handed on all the time.
std::uint64_t everythingCollides(const unsigned char*) { return 0; }

std::vector<std::uint8_t> striped(const platform::Raster& raster, int quality, const formats::jpeg::StripeSettings& settings) {
    std::vector<std::uint8_t> file;
    const bool ran = formats::jpeg::encodeInStripes(raster, quality, settings, [&](std::span<const std::uint8_t> bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
    });
    EXPECT_TRUE(ran);
    return file;
}

TEST(StripeBlockCache, GivesTheBytesOfOneLibjpegPassWithAndWithoutIt) {
    struct Size {
        int width;
        int height;
    };
    // Sides that are not multiples of 16 leave padding blocks at the right and the
    // bottom, which libjpeg's coefficient controller makes without a DCT.
    const Size sizes[] = {{1, 1}, {333, 201}, {512, 64}, {1003, 97}};
    const Content contents[] = {Content::Glyphs, Content::GrayGlyphs, Content::NoiseTile,
                                Content::Photo,  Content::GrayPhoto,  Content::Flat};
    struct Cut {
        const char* name;
        formats::jpeg::StripeSettings settings;
    };
    formats::jpeg::StripeSettings cached{1, 16, nullptr};
    formats::jpeg::StripeSettings uncached = cached;
    uncached.blockCache = false;
    formats::jpeg::StripeSettings colliding{4, 32, nullptr};
    colliding.blockHash = everythingCollides;
    const Cut cuts[] = {{"cache, one worker", cached}, {"no cache", uncached}, {"colliding hash, four workers", colliding}};
    for (const Size& size : sizes)
        for (const Content content : contents) {
            const platform::Raster raster = picture(size.width, size.height, content);
            for (const int quality : {10, 80, 100}) {
                const std::vector<std::uint8_t> reference = jpeg_reference::encode(raster, quality);
                for (const Cut& cut : cuts) {
                    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " + nameOf(content) +
                                 " quality " + std::to_string(quality) + ", " + cut.name);
                    ASSERT_EQ(striped(raster, quality, cut.settings), reference);
                }
            }
        }
}

TEST(StripeBlockCache, RowsMadeByAFillerGiveTheSameBytes) {
    const platform::Raster raster = picture(700, 300, Content::Glyphs);
    const formats::jpeg::RowFiller copy = [&](int firstRow, int rowCount, std::uint8_t* out, std::size_t stride) {
        for (int y = 0; y < rowCount; ++y)
            std::memcpy(out + static_cast<std::size_t>(y) * stride, raster.constScanLine(firstRow + y),
                        static_cast<std::size_t>(raster.width()) * 3);
    };
    for (const bool collide : {false, true}) {
        SCOPED_TRACE(collide ? "colliding hash" : "own hash");
        formats::jpeg::StripeSettings settings{3, 48, nullptr, 16};
        if (collide) settings.blockHash = everythingCollides;
        std::vector<std::uint8_t> file;
        ASSERT_TRUE(formats::jpeg::encodeFilledStripes(
            raster.width(), raster.height(), 80, settings, copy,
            [&](std::span<const std::uint8_t> bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); }));
        EXPECT_EQ(file, jpeg_reference::encode(raster, 80));
    }
}

// One stripe coder driven directly, so that what its cache did can be read.
class StripeCoder {
public:
    StripeCoder(unsigned width, int quality, quorvex_block_cache* cache) {
        int errorCode = 0;
        if (!quorvex_jpeg_stripe_tables(tables_.get(), &errorCode)) throw std::runtime_error("tables");
        created_ = quorvex_jpeg_stripe_coder_create(&coder_, width, quality, &errorCode) != 0;
        if (!created_) throw std::runtime_error("coder");
        coder_.cache = cache;
    }
    ~StripeCoder() {
        quorvex_jpeg_stripe_coder_destroy(&coder_);
        quorvex_jpeg_stripe_output_free(&output_);
    }
    StripeCoder(const StripeCoder&) = delete;
    StripeCoder& operator=(const StripeCoder&) = delete;

    // The whole picture as one stripe: its coded bits after the first MCU, as words.
    std::vector<std::uint64_t> code(const platform::Raster& raster) {
        const quorvex_jpeg_rgb_rows rows{raster.constScanLine(0), raster.stride(), static_cast<unsigned>(raster.width()),
                                         static_cast<unsigned>(raster.height())};
        int errorCode = 0;
        if (!quorvex_jpeg_stripe_code(&coder_, &rows, nullptr, static_cast<unsigned>(raster.height()), tables_.get(), 0, &output_,
                                      &errorCode))
            throw std::runtime_error("stripe: libjpeg code " + std::to_string(errorCode));
        std::vector<std::uint64_t> words(output_.bits.words, output_.bits.words + output_.bits.count);
        words.push_back(output_.bits.pending & (output_.bits.free_bits == 64 ? 0 : ~0ull >> output_.bits.free_bits));
        words.push_back(static_cast<std::uint64_t>(output_.bits.free_bits));
        return words;
    }

private:
    std::unique_ptr<quorvex_huffman_tables> tables_ = std::make_unique<quorvex_huffman_tables>();
    quorvex_jpeg_stripe_coder coder_{};
    quorvex_jpeg_stripe_output output_{};
    bool created_ = false;
};

struct CacheDeleter {
    void operator()(quorvex_block_cache* cache) const { quorvex_block_cache_destroy(cache); }
};
using Cache = std::unique_ptr<quorvex_block_cache, CacheDeleter>;

Cache newCache(quorvex_block_hash hash = nullptr) {
    Cache cache(quorvex_block_cache_create(hash));
    if (!cache) throw std::runtime_error("cache");
    return cache;
}

TEST(StripeBlockCache, LibjpegHandsOverEachMcuRightAfterTransformingItsBlocks) {
    // The cache matches the blocks it looked up with those of the next MCU, by address
    // and in order; were libjpeg to transform blocks of other MCUs in between, they would
    // show as out of order. With sides that leave padding blocks, and without.
    for (const int width : {256, 333}) {
        SCOPED_TRACE(width);
        const platform::Raster raster = picture(width, 95, Content::Glyphs);
        Cache cache = newCache();
        StripeCoder coder(static_cast<unsigned>(width), 80, cache.get());
        coder.code(raster);
        const quorvex_block_cache_counts& counts = *quorvex_block_cache_get_counts(cache.get());
        EXPECT_EQ(counts.out_of_order, 0u);
        const std::uint64_t blocks = static_cast<std::uint64_t>((width + 7) / 8) * ((95 + 7) / 8);
        EXPECT_GE(counts.lookups, blocks) << "every luminance block is looked up";
        EXPECT_GT(counts.hits, counts.lookups / 2) << "a few glyphs repeat";
        EXPECT_GT(counts.ac_reused, counts.hits / 2) << "and their AC bits are reused";
    }
}

TEST(StripeBlockCache, StopsLookingUpWhereBlocksDoNotRepeat) {
    const platform::Raster photo = picture(2048, 256, Content::Photo);
    Cache cache = newCache();
    StripeCoder coder(2048, 80, cache.get());
    coder.code(photo);
    const quorvex_block_cache_counts photoCounts = *quorvex_block_cache_get_counts(cache.get());
    const std::uint64_t blocks = 2048 / 8 * 256 / 8 * 3 / 2;  // luminance and both chrominances
    EXPECT_EQ(photoCounts.stopped, 3u) << "each component stops";
    EXPECT_LT(photoCounts.lookups, blocks / 4);
    // The next stripe tries again, and a mosaic's luminance never stops.
    const platform::Raster glyphs = picture(2048, 256, Content::Glyphs);
    coder.code(glyphs);
    const quorvex_block_cache_counts glyphCounts = *quorvex_block_cache_get_counts(cache.get());
    EXPECT_LE(glyphCounts.stopped - photoCounts.stopped, 2u) << "at most the chrominances stop";
    EXPECT_GE(glyphCounts.lookups - photoCounts.lookups, 2048 / 8 * 256 / 8u);
}

TEST(StripeBlockCache, ACacheKeptAcrossQualitiesGivesEachQualitysBits) {
    // The cached coefficients belong to one quantization: a coder at another quality
    // that is handed the same cache must not use them.
    const platform::Raster raster = picture(320, 64, Content::Glyphs);
    for (const quorvex_block_hash hash : {static_cast<quorvex_block_hash>(nullptr), &everythingCollides}) {
        SCOPED_TRACE(hash == nullptr ? "own hash" : "colliding hash");
        Cache cache = newCache(hash);
        std::vector<std::uint64_t> uncached[2];
        for (int q = 0; q < 2; ++q) {
            StripeCoder plain(320, q == 0 ? 80 : 30, nullptr);
            uncached[q] = plain.code(raster);
        }
        ASSERT_NE(uncached[0], uncached[1]);
        for (int round = 0; round < 2; ++round)
            for (int q = 0; q < 2; ++q) {
                StripeCoder coder(320, q == 0 ? 80 : 30, cache.get());
                EXPECT_EQ(coder.code(raster), uncached[q]) << "round " << round << ", quality " << (q == 0 ? 80 : 30);
                // Coded twice by the same coder: the second time mostly from the cache.
                EXPECT_EQ(coder.code(raster), uncached[q]);
            }
    }
}

}  // namespace
