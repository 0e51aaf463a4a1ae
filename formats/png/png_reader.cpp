/*
 * Turns PNG bytes into 24-bit pixels by driving the C decoder in a fixed order: create it, read
 * the header, allocate the pixels, start the rows, then read them top to bottom. The picture comes
 * whole or, for a file of one pass, in batches through a RowReader. Rows of three channels are
 * decoded straight into the destination, while rows of four go through a buffer and are laid over
 * white. A unique_ptr holds each decoder, so a throw at any step frees it.
 */
#include "formats/png/png_reader.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "formats/png/png_decode.h"
#include "platform/error.h"

namespace formats::png {
namespace {

// libpng's own ceiling on sides is 2^31 - 1; rows of four 8-bit samples stay inside an int well below this.
constexpr unsigned kMaxSide = 1u << 24;

struct FreeDecoder {
    void operator()(quorvex_png_decoder* decoder) const { quorvex_png_decoder_free(decoder); }
};

// The words are read out of the decoder, so it must still be alive when this is called.
[[noreturn]] void throwNotValid(const quorvex_png_decoder* decoder) {
    throw platform::Error(rgba::notValid("PNG", quorvex_png_decoder_message(decoder)));
}

}  // namespace

bool looksLikePng(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size is tested first because std::equal reads eight bytes without checking for the end.
    return bytes.size() >= 8 && std::equal(kSignature, kSignature + 8, bytes.begin());
}

rgba::DeclaredSize readPngSize(std::span<const std::uint8_t> bytes) {
    const std::unique_ptr<quorvex_png_decoder, FreeDecoder> decoder(
        quorvex_png_decoder_new(bytes.data(), bytes.size(), kMaxSide));
    // The constructor function gives NULL only for lack of memory; bad data shows up at the header
    // step.
    if (!decoder) throw std::bad_alloc();
    quorvex_png_header header{};
    if (!quorvex_png_decoder_read_header(decoder.get(), &header)) throwNotValid(decoder.get());
    return {header.width, header.height};
}

platform::Raster decodePng(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    const std::unique_ptr<quorvex_png_decoder, FreeDecoder> decoder(
        quorvex_png_decoder_new(bytes.data(), bytes.size(), kMaxSide));
    if (!decoder) throw std::bad_alloc();
    quorvex_png_header header{};
    if (!quorvex_png_decoder_read_header(decoder.get(), &header)) throwNotValid(decoder.get());

    // Allocated between the header and start_rows, so a picture past the limit is refused before
    // libpng prepares its rows.
    platform::Raster raster = rgba::newRgbRaster("PNG", header.width, header.height, maxPixels);
    if (!quorvex_png_decoder_start_rows(decoder.get())) throwNotValid(decoder.get());
    const auto width = static_cast<std::size_t>(header.width);
    const int height = raster.height();
    // Without alpha the decoder's row has the raster's layout, so no copy is needed.
    if (header.channels == 3) {
        // Rows land in the raster as they are; later passes fill in what earlier ones left.
        for (int pass = 0; pass < header.passes; ++pass)
            for (int y = 0; y < height; ++y)
                if (!quorvex_png_decoder_read_row(decoder.get(), raster.scanLine(y))) throwNotValid(decoder.get());
        return raster;
    }

    if (header.passes == 1) {
        // One row is enough with a single pass, as each is blended before the next is read. A
        // width of 1000 takes 4000 bytes here against 3000 in the raster.
        std::vector<std::uint8_t> row(width * 4);
        for (int y = 0; y < height; ++y) {
            if (!quorvex_png_decoder_read_row(decoder.get(), row.data())) throwNotValid(decoder.get());
            rgba::overWhite(row.data(), width, raster.scanLine(y));
        }
        return raster;
    }

    // Interlaced with alpha: the passes need whole rows of four bytes a pixel until the
    // last, held as a 32-bit raster so that they count with the other pixel memory.
    platform::Raster rows;
    const int error = rows.tryReset(raster.width(), height, platform::PixelLayout::masked32());
    if (error != 0) platform::throwRasterAllocationFailure(error);
    for (int pass = 0; pass < header.passes; ++pass)
        for (int y = 0; y < height; ++y)
            if (!quorvex_png_decoder_read_row(decoder.get(), rows.scanLine(y))) throwNotValid(decoder.get());
    // Blending waits for the last pass because it drops the alpha and the four-byte form, and each
    // later pass needs the rows as the earlier ones left them.
    for (int y = 0; y < height; ++y) rgba::overWhite(rows.constScanLine(y), width, raster.scanLine(y));
    return raster;
}

namespace {

// Call start() once before readRows(). The decoder keeps the position in the file, so rows come
// strictly in order and cannot be read twice.
class PngRowReader : public RowReader {
public:
    PngRowReader(std::unique_ptr<quorvex_png_decoder, FreeDecoder> decoder, const quorvex_png_header& header)
        : decoder_(std::move(decoder)), header_(header) {}

    int width() const override { return static_cast<int>(header_.width); }
    int height() const override { return static_cast<int>(header_.height); }

    // Returns a raster of the full size with no rows decoded yet; readRows() writes wherever its
    // caller points it.
    platform::Raster start() override {
        platform::Raster raster = rgba::newRgbRaster("PNG", header_.width, header_.height, rgba::kNoPixelLimit);
        if (!quorvex_png_decoder_start_rows(decoder_.get())) throwNotValid(decoder_.get());
        // Stays empty for three channels, whose rows bypass it.
        if (header_.channels == 4) rgba_.resize(static_cast<std::size_t>(header_.width) * 4);
        return raster;
    }

    // Returns how many rows were written, which is fewer than asked at the end and 0 after it.
    // With a height of 10 and 8 rows done, a request for 4 gives 2, and the next gives 0.
    int readRows(std::uint8_t* out, std::size_t stride, int count) override {
        const int rows = std::min(count, height() - rowsDone_);
        for (int y = 0; y < rows; ++y) {
            std::uint8_t* row = out + static_cast<std::size_t>(y) * stride;
            if (header_.channels == 3) {
                if (!quorvex_png_decoder_read_row(decoder_.get(), row)) throwNotValid(decoder_.get());
            } else {
                if (!quorvex_png_decoder_read_row(decoder_.get(), rgba_.data())) throwNotValid(decoder_.get());
                rgba::overWhite(rgba_.data(), header_.width, row);
            }
        }
        // A negative count reads nothing, and the clamp keeps it from moving rowsDone_ backwards.
        rowsDone_ += std::max(rows, 0);
        return std::max(rows, 0);
    }

private:
    std::unique_ptr<quorvex_png_decoder, FreeDecoder> decoder_;
    // A copy, because the header filled in by openPngRows is a local there.
    const quorvex_png_header header_;
    std::vector<std::uint8_t> rgba_;
    int rowsDone_ = 0;
};

}  // namespace

// The decoder reads from `bytes` for as long as the returned reader lives, so they must outlive
// it. The header is read here, so its failures are thrown before any reader exists.
std::unique_ptr<RowReader> openPngRows(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<quorvex_png_decoder, FreeDecoder> decoder(quorvex_png_decoder_new(bytes.data(), bytes.size(), kMaxSide));
    if (!decoder) throw std::bad_alloc();
    quorvex_png_header header{};
    if (!quorvex_png_decoder_read_header(decoder.get(), &header)) throwNotValid(decoder.get());
    // Batches work only if each row is final once read. Returning here also frees the decoder, so
    // a whole decode starts again from the bytes.
    if (header.passes != 1) return nullptr;
    return std::make_unique<PngRowReader>(std::move(decoder), header);
}

}  // namespace formats::png
