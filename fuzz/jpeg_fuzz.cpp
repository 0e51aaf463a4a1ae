// Opens bytes as a JPEG picture and draws it twice, as the window and the conversion do;
// decodes it a few rows at a time too, as the batch tool does, which must give the same
// pixels and the same failure as the whole decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "formats/jpeg/jpeg_reader.h"

#include "picture_io/t_jpeg_image.h"
#include "platform/error.h"
#include "platform/raster.h"

namespace {

// Pictures are drawn only up to this size: a few bytes may claim 65500 x 65500 pixels,
// and decoding such a claim is slow and large without finding anything a smaller one would not.
constexpr std::int64_t kMaxDrawnPixels = 1 << 20;

void compareRowDecoding(std::span<const std::uint8_t> bytes) {
    const formats::jpeg::DecodedJpeg whole = formats::jpeg::decodeJpeg(bytes);
    formats::jpeg::JpegRowDecoder rows(bytes);
    const std::size_t rowBytes = static_cast<std::size_t>(rows.width()) * 3;
    std::vector<std::uint8_t> got(rowBytes * 5);
    std::vector<std::uint8_t> expected(rowBytes);
    for (int y = 0;;) {
        const int count = rows.readRows(got.data(), rowBytes, 5);
        if (count == 0) break;
        for (int i = 0; i < count; ++i, ++y) {
            whole.raster.readRowRgb(y, 0, whole.raster.width(), expected.data());
            if (std::memcmp(got.data() + static_cast<std::size_t>(i) * rowBytes, expected.data(), rowBytes) != 0) std::abort();
        }
    }
    if (rows.errorCode() != whole.errorCode || rows.finished() != (whole.errorCode == 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const std::span<const std::uint8_t> bytes(data, size);
        const formats::jpeg::JpegSize declared = formats::jpeg::readJpegSize(bytes);
        if (static_cast<std::int64_t>(declared.width) * declared.height <= kMaxDrawnPixels) compareRowDecoding(bytes);
    } catch (const platform::Error&) {
        // The header was refused: the drawing below says the same.
    }
    try {
        picture_io::TJPEGImage picture(std::vector<std::uint8_t>(data, data + size));
        if (static_cast<std::int64_t>(picture.width()) * picture.height() > kMaxDrawnPixels) return 0;
        platform::Raster target(platform::PixelLayout::rgb24());
        target.setWidth(picture.width());
        target.setHeight(picture.height());
        const platform::Rect whole{0, 0, picture.width(), picture.height()};
        try {
            picture.draw(target, whole);
        } catch (const platform::Error&) {
            // A refused picture is an answer; it must draw what it kept without a second failure.
        }
        picture.draw(target, whole);
    } catch (const platform::Error&) {
        // The header was refused: the message is the answer.
    }
    return 0;
}
