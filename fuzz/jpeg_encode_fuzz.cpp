// Encodes a picture made from the bytes in stripes on a few threads and in one libjpeg
// pass; the two files must be the same bytes. The first six bytes choose the size, the
// quality and the cut; the rest are the pixels, repeated to fill the picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "formats/jpeg/jpeg_encode.h"
#include "formats/jpeg/jpeg_striped_encoder.h"
#include "platform/error.h"
#include "platform/raster.h"

namespace {

int collect(void* context, const unsigned char* bytes, std::size_t size) {
    auto* file = static_cast<std::vector<std::uint8_t>*>(context);
    file->insert(file->end(), bytes, bytes + size);
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const int width = 1 + (data[0] | data[1] << 8) % 300;
    const int height = 1 + (data[2] | data[3] << 8) % 200;
    const int quality = 1 + data[4] % 100;
    const formats::jpeg::StripeSettings settings{1 + (data[5] & 3), 16 * (1 + (data[5] >> 2 & 3)), nullptr};
    const std::span<const std::uint8_t> pixels(data + 6, size - 6);

    platform::Raster picture(platform::PixelLayout::rgb24());
    if (picture.tryReset(width, height, platform::PixelLayout::rgb24()) != 0) return 0;
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.scanLine(y);
        for (int x = 0; x < 3 * width; ++x, ++at) row[x] = pixels.empty() ? 0 : pixels[at % pixels.size()];
    }

    std::vector<std::uint8_t> onePass;
    const quorvex_jpeg_rgb_rows rows{picture.constBits(), picture.stride(), static_cast<unsigned>(width),
                                     static_cast<unsigned>(height)};
    const quorvex_jpeg_sink sink{&collect, &onePass};
    int code = 0;
    if (!quorvex_jpeg_encode(&rows, quality, &sink, &code)) std::abort();  // every such picture is valid

    std::vector<std::uint8_t> striped;
    formats::jpeg::encodeInStripes(picture, quality, settings, [&](std::span<const std::uint8_t> bytes) {
        striped.insert(striped.end(), bytes.begin(), bytes.end());
    });
    if (striped != onePass) std::abort();
    return 0;
}
