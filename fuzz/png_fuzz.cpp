// Decodes bytes as a PNG file, whole and row by row: both give the same pixels or the same
// message; a picture that reads is written again and must read back as the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "formats/png/png_reader.h"
#include "formats/png/png_writer.h"
#include "platform/error.h"

namespace {

// A few bytes may declare 2^24 x 2^24 pixels; decoding a valid claim of that size is slow
// without finding anything a smaller picture would not.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 22;

// The rows of a file that is not interlaced, a few at a time: decodePng's pixels, or its
// message. Empty when the file gives no rows.
std::string compareRows(std::span<const std::uint8_t> bytes, const platform::Raster* whole) {
    try {
        const std::unique_ptr<formats::RowReader> rows = formats::png::openPngRows(bytes);
        if (!rows) return {};
        if (static_cast<std::uint64_t>(rows->width()) * static_cast<std::uint64_t>(rows->height()) > kMaxPixels) return {};
        platform::Raster raster = rows->start();
        for (int y = 0; y < rows->height();) {
            const int got = rows->readRows(raster.scanLine(y), raster.stride(), 5);
            if (got <= 0) std::abort();
            y += got;
        }
        if (whole == nullptr || raster.width() != whole->width() || raster.height() != whole->height()) std::abort();
        for (int y = 0; y < raster.height(); ++y)
            if (std::memcmp(raster.constScanLine(y), whole->constScanLine(y), static_cast<std::size_t>(raster.width()) * 3) != 0)
                std::abort();
        return {};
    } catch (const platform::Error& error) {
        return error.message();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    platform::Raster picture;
    try {
        picture = formats::png::decodePng(bytes, kMaxPixels);
    } catch (const platform::Error& error) {
        // A refusal with its message is an answer, and the rows give the same one (unless
        // the whole decode refused only the size, which the rows are not asked).
        const std::string rows = compareRows(bytes, nullptr);
        if (!rows.empty() && rows != error.message()) std::abort();
        return 0;
    }
    if (!compareRows(bytes, &picture).empty()) std::abort();
    const platform::Raster again = formats::png::decodePng(formats::png::encodePng(picture));
    if (again.width() != picture.width() || again.height() != picture.height()) std::abort();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (again.pixel(x, y) != picture.pixel(x, y)) std::abort();
    return 0;
}
