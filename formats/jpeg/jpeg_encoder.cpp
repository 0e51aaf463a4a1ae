#include "formats/jpeg/jpeg_encoder.h"

#include <cfenv>
#include <exception>
#include <new>
#include <stdexcept>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/jpeg/jpeg_encode.h"
#include "formats/jpeg/jpeg_failure.h"
#include "formats/jpeg/jpeg_striped_encoder.h"
#include "platform/processors.h"

namespace formats::jpeg {
namespace {

// Runs the C driver's writes into the sink and keeps what the sink throws, since no
// exception may cross libjpeg's C frames; the C side ends the encoding instead.
struct SinkBridge {
    const ByteSink& sink;
    std::exception_ptr failure;

    static int write(void* context, const unsigned char* bytes, std::size_t size) noexcept {
        auto* bridge = static_cast<SinkBridge*>(context);
        try {
            bridge->sink(std::span<const std::uint8_t>(bytes, size));
            return 1;
        } catch (...) {
            bridge->failure = std::current_exception();
            return 0;
        }
    }
};

// The default floating-point settings for the length of a one-pass encode, as every
// worker of a striped encode has them, so both make the same file.
class DefaultFloatingPoint {
public:
    DefaultFloatingPoint() {
        std::fegetenv(&saved_);
        std::fesetenv(FE_DFL_ENV);
    }
    ~DefaultFloatingPoint() { std::fesetenv(&saved_); }
    DefaultFloatingPoint(const DefaultFloatingPoint&) = delete;
    DefaultFloatingPoint& operator=(const DefaultFloatingPoint&) = delete;

private:
    std::fenv_t saved_{};
};

void encodeInOnePass(const platform::Raster& rgb24, int quality, const ByteSink& sink) {
    const quorvex_jpeg_rgb_rows rows{rgb24.constBits(), rgb24.stride(), static_cast<unsigned>(rgb24.width()),
                                     static_cast<unsigned>(rgb24.height())};
    SinkBridge bridge{sink, nullptr};
    const quorvex_jpeg_sink cSink{&SinkBridge::write, &bridge};
    int errorCode = 0;
    int finished = 0;
    {
        const DefaultFloatingPoint defaults;
        finished = quorvex_jpeg_encode(&rows, quality, &cSink, &errorCode);
    }
    // The C driver returns only after libjpeg's jump has landed and the compressor is
    // destroyed, so the failure is raised here with nothing of libjpeg left behind.
    if (finished) return;
    if (bridge.failure) std::rethrow_exception(bridge.failure);
    throwJpegError(errorCode);
}

void encodeRgb24(const platform::Raster& rgb24, int quality, const ByteSink& sink) {
    const StripeSettings stripes = chooseStripes(rgb24.width(), rgb24.height(), platform::usableProcessors());
    if (stripes.workers > 0 && encodeInStripes(rgb24, quality, stripes, sink)) return;
    encodeInOnePass(rgb24, quality, sink);
}

void encodeFilledWhole(int width, int height, int quality, const RowFiller& fill, const ByteSink& sink) {
    platform::Raster whole(platform::PixelLayout::rgb24());
    if (whole.tryReset(width, height, platform::PixelLayout::rgb24()) != 0) throwJpegError(JERR_OUT_OF_MEMORY);
    fill(0, height, whole.scanLine(0), whole.stride());
    encodeInOnePass(whole, quality, sink);
}

}  // namespace

void encodeJpegRows(int width, int height, int bandRows, int quality, const RowFiller& fill, const ByteSink& sink) {
    if (!fill || bandRows < 1 || bandRows > 16) throw std::invalid_argument("encodeJpegRows: a filler and bands of 1 to 16 rows");
    // libjpeg's own checks, in its order, before any row is made.
    if (width <= 0 || height <= 0) throwJpegError(JERR_EMPTY_IMAGE);
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) throwJpegError(JERR_IMAGE_TOO_BIG);
    const StripeSettings stripes = chooseFilledStripes(width, height, platform::usableProcessors(), bandRows);
    if (stripes.workers > 0 && encodeFilledStripes(width, height, quality, stripes, fill, sink)) return;
    encodeFilledWhole(width, height, quality, fill, sink);
}

void encodeJpeg(const platform::Raster& picture, int quality, const ByteSink& sink) {
    if (picture.format() == platform::PixelFormat::Rgb24) return encodeRgb24(picture, quality, sink);
    platform::Raster copy = picture;
    copy.setPixelFormat24();
    encodeRgb24(copy, quality, sink);
}

std::vector<std::uint8_t> encodeJpeg(const platform::Raster& picture, int quality) {
    std::vector<std::uint8_t> file;
    // Room for a file of a quarter of the picture's bytes, more than most pictures need:
    // memory that is reserved but never written costs nothing, while growing a large
    // file step by step copies it and touches fresh memory several times over.
    try {
        file.reserve(static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height()) * 3 / 4);
    } catch (const std::bad_alloc&) {
        // Then the file grows as it comes.
    }
    try {
        encodeJpeg(picture, quality,
                   [&](std::span<const std::uint8_t> bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); });
    } catch (const std::bad_alloc&) {
        // Collecting the file is the encoder's own allocation; it fails as libjpeg's do.
        throwJpegError(JERR_OUT_OF_MEMORY);
    }
    return file;
}

}  // namespace formats::jpeg
