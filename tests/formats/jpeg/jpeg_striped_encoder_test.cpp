#include "formats/jpeg/jpeg_striped_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_encoder.h"
#include "platform/error.h"
#include "platform/raster.h"
#include "tests/formats/jpeg/jpeg_encode_reference.h"
#include "tests/support/test_support.h"

namespace {

enum class Content { Noise, Flat, Gradient };

const char* nameOf(Content content) {
    switch (content) {
        case Content::Noise: return "noise";
        case Content::Flat: return "flat";
        case Content::Gradient: return "gradient";
    }
    return "?";
}

platform::Raster picture(int width, int height, Content content) {
    platform::Raster raster(platform::PixelLayout::rgb24());
    if (raster.tryReset(width, height, platform::PixelLayout::rgb24()) != 0) throw std::runtime_error("allocation");
    std::uint32_t state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            std::uint8_t* pixel = row + 3 * x;
            switch (content) {
                case Content::Noise:
                    pixel[0] = static_cast<std::uint8_t>(state);
                    pixel[1] = static_cast<std::uint8_t>(state >> 8);
                    pixel[2] = static_cast<std::uint8_t>(state >> 16);
                    break;
                case Content::Flat:
                    pixel[0] = 37;
                    pixel[1] = 180;
                    pixel[2] = 90;
                    break;
                case Content::Gradient:
                    pixel[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
                    pixel[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
                    pixel[2] = static_cast<std::uint8_t>((x + y) & 0xFF);
                    break;
            }
        }
    }
    return raster;
}

std::vector<std::uint8_t> striped(const platform::Raster& raster, int quality, formats::jpeg::StripeSettings settings) {
    std::vector<std::uint8_t> file;
    const bool ran = formats::jpeg::encodeInStripes(raster, quality, settings, [&](std::span<const std::uint8_t> bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
    });
    EXPECT_TRUE(ran);
    return file;
}

struct Size {
    int width;
    int height;
};

TEST(StripedJpegEncoder, GivesTheBytesOfOneLibjpegPass) {
    // Sides that are not multiples of 16 leave partial MCUs at the right and the bottom;
    // a single row or column is all edge; 65500 is the widest libjpeg takes.
    const Size sizes[] = {{1, 1}, {40, 1}, {1, 70}, {17, 33}, {100, 16}, {129, 95}, {333, 200}, {65500, 18}};
    const int qualities[] = {1, 50, 80, 100};
    const Content contents[] = {Content::Noise, Content::Flat, Content::Gradient};
    struct Cut {
        int workers;
        int stripeRows;
    };
    const Cut cuts[] = {{1, 16}, {2, 32}, {8, 16}};
    for (const Size& size : sizes)
        for (const Content content : contents) {
            const platform::Raster raster = picture(size.width, size.height, content);
            for (const int quality : qualities) {
                const std::vector<std::uint8_t> reference = jpeg_reference::encode(raster, quality);
                for (const Cut& cut : cuts) {
                    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " + nameOf(content) +
                                 " quality " + std::to_string(quality) + ", " + std::to_string(cut.workers) +
                                 " workers, stripes of " + std::to_string(cut.stripeRows));
                    ASSERT_EQ(striped(raster, quality, {cut.workers, cut.stripeRows, nullptr}), reference);
                }
            }
        }
}

}  // namespace
