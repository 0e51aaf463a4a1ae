/*
 * Decodes JPEG bytes held in memory, either whole into a raster or a few rows at a time, through C
 * functions that report libjpeg's failures as codes. Both ways start a decoder that a unique_ptr
 * owns: no decoder at all is thrown as out of memory, while a decoder that did not start leaves
 * its code for the caller. Grayscale pictures arrive as palette indices, which the raster keeps
 * and the row decoder turns into RGB.
 */
#include "formats/jpeg/jpeg_reader.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/jpeg/jpeg_decode.h"
#include "formats/jpeg/jpeg_failure.h"

namespace formats::jpeg {
namespace {

// unique_ptr skips its deleter for null, so only a real decoder is ended, also when an exception
// leaves decodeJpeg.
struct EndDecoder {
    void operator()(quorvex_jpeg_decoder* decoder) const { quorvex_jpeg_decoder_end(decoder); }
};

// Palette entry i is gray level i, so the decoder's index bytes can serve as the raster's pixels
// unchanged.
platform::PixelLayout layoutOf(const quorvex_jpeg_output& output) {
    if (!output.grayIndexed) return platform::PixelLayout::rgb24();
    std::vector<platform::Color> grays;
    grays.reserve(static_cast<std::size_t>(output.grayLevelCount));
    for (int i = 0; i < output.grayLevelCount; ++i) {
        const unsigned char v = output.grayLevels[i];
        grays.push_back(platform::rgb(v, v, v));
    }
    return platform::PixelLayout::indexed(8, std::move(grays));
}

}  // namespace

JpegSize readJpegSize(std::span<const std::uint8_t> bytes) {
    unsigned width = 0;
    unsigned height = 0;
    int code = 0;
    // The C reader returns after libjpeg's jump has landed and its object is destroyed.
    if (!quorvex_jpeg_read_size(bytes.data(), bytes.size(), &width, &height, &code)) throwJpegError(code);
    return {static_cast<int>(width), static_cast<int>(height)};
}

DecodedJpeg decodeJpeg(std::span<const std::uint8_t> bytes) {
    quorvex_jpeg_output output{};
    int started = 0;
    int code = 0;
    const std::unique_ptr<quorvex_jpeg_decoder, EndDecoder> decoder(
        quorvex_jpeg_decoder_start(bytes.data(), bytes.size(), &output, &started, &code));
    if (!decoder) throwJpegError(JERR_OUT_OF_MEMORY);
    if (!started) return {platform::Raster(), code};

    platform::Raster raster;
    const int error = raster.tryReset(static_cast<int>(output.width), static_cast<int>(output.height), layoutOf(output));
    if (error != 0) platform::throwRasterAllocationFailure(error);

    unsigned rowsDone = 0;
    if (!quorvex_jpeg_decoder_read_rows(decoder.get(), raster.bits(), raster.stride(), &rowsDone, &code)) {
        // Rows past the last whole one may hold part of the failed call's output.
        const std::size_t kept = static_cast<std::size_t>(rowsDone) * raster.stride();
        // With 40 of 100 rows done and a stride of 300, bytes 12000 to 29999 are cleared. When the
        // failure comes after the last row, nothing is.
        const std::size_t all = static_cast<std::size_t>(raster.height()) * raster.stride();
        std::memset(raster.bits() + kept, 0, all - kept);
    }
    return {std::move(raster), code};
}

struct JpegRowDecoder::State {
    std::unique_ptr<quorvex_jpeg_decoder, EndDecoder> decoder;
    quorvex_jpeg_output output{};
    std::vector<std::uint8_t> indices;  // a grayscale picture's rows before they become colours
};

JpegRowDecoder::JpegRowDecoder(std::span<const std::uint8_t> bytes) : state_(std::make_unique<State>()) {
    int started = 0;
    state_->decoder.reset(quorvex_jpeg_decoder_start(bytes.data(), bytes.size(), &state_->output, &started, &errorCode_));
    if (!state_->decoder) throwJpegError(JERR_OUT_OF_MEMORY);
    started_ = started != 0;
    // Resetting the output makes width() and height() 0 after a failed start.
    if (!started_) state_->output = quorvex_jpeg_output{};
}

// Defined here because deleting State needs its complete type.
JpegRowDecoder::~JpegRowDecoder() = default;

int JpegRowDecoder::width() const { return static_cast<int>(state_->output.width); }
int JpegRowDecoder::height() const { return static_cast<int>(state_->output.height); }

int JpegRowDecoder::readRows(std::uint8_t* out, std::size_t stride, int count) {
    // After a failure or the last row the decoder is not called again.
    if (!started_ || errorCode_ != 0 || count <= 0 || rowsDone_ >= height()) return 0;
    const quorvex_jpeg_output& output = state_->output;
    const int wanted = std::min(count, height() - rowsDone_);
    std::uint8_t* target = out;
    std::size_t targetStride = stride;
    // Indices take one byte a pixel and the caller's rows three, so they are decoded into a buffer
    // of their own first; colour rows go straight to out.
    if (output.grayIndexed) {
        state_->indices.resize(static_cast<std::size_t>(output.width) * static_cast<std::size_t>(wanted));
        target = state_->indices.data();
        targetStride = output.width;
    }
    unsigned done = 0;
    quorvex_jpeg_decoder_read_some(state_->decoder.get(), target, targetStride, static_cast<unsigned>(wanted), &done,
                                   &errorCode_);
    // done counts from the top of the picture: going from 96 to 100 means 4 new rows. Rows decoded
    // before a failure in this call are still converted and returned.
    const int rows = static_cast<int>(done) - rowsDone_;
    rowsDone_ = static_cast<int>(done);
    if (output.grayIndexed) {
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* index = target + static_cast<std::size_t>(y) * targetStride;
            std::uint8_t* rgb = out + static_cast<std::size_t>(y) * stride;
            for (unsigned x = 0; x < output.width; ++x) {
                const std::uint8_t level = output.grayLevels[index[x]];
                rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = level;
            }
        }
    }
    return rows;
}

}  // namespace formats::jpeg
