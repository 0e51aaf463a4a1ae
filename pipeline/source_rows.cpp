#include "pipeline/source_rows.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "formats/jpeg/jpeg_failure.h"
#include "formats/jpeg/jpeg_reader.h"

namespace pipeline {
namespace {

// Rows decoded between two hand-overs: a few MCU rows, so a stripe waits little for its
// last source row and the waiting threads are not woken for every row.
constexpr int kRowsPerHandOver = 32;

// A JPEG's rows as the window decodes them (formats::jpeg::JpegRowDecoder), with its
// failures raised as the window's drawing raises them.
class JpegRows : public formats::RowReader {
public:
    JpegRows(std::span<const std::uint8_t> file, int width, int height) : file_(file), width_(width), height_(height) {}

    int width() const override { return width_; }
    int height() const override { return height_; }

    platform::Raster start() override {
        decoder_ = std::make_unique<formats::jpeg::JpegRowDecoder>(file_);
        if (decoder_->errorCode() != 0) formats::jpeg::throwJpegError(decoder_->errorCode());
        if (decoder_->width() != width_ || decoder_->height() != height_)
            throw std::logic_error("SourceRows: the decoded size is not the declared one");
        platform::Raster raster;
        const int error = raster.tryReset(width_, height_, platform::PixelLayout::rgb24());
        if (error != 0) platform::throwRasterAllocationFailure(error);
        return raster;
    }

    int readRows(std::uint8_t* out, std::size_t stride, int count) override {
        const int got = decoder_->readRows(out, stride, count);
        // The end of the file is read with the last rows, and may fail then.
        if (decoder_->errorCode() != 0) formats::jpeg::throwJpegError(decoder_->errorCode());
        return got;
    }

private:
    const std::span<const std::uint8_t> file_;
    const int width_;
    const int height_;
    std::unique_ptr<formats::jpeg::JpegRowDecoder> decoder_;
};

}  // namespace

SourceRows::SourceRows(platform::Raster picture)
    : width_(picture.width()), height_(picture.height()), raster_(std::move(picture)), rowsReady_(height_), ended_(true) {
    if (!raster_.empty() && raster_.format() != platform::PixelFormat::Rgb24)
        throw std::invalid_argument("SourceRows: a 24-bit raster");
}

SourceRows::SourceRows(std::span<const std::uint8_t> jpegFile, int width, int height)
    : SourceRows(std::make_unique<JpegRows>(jpegFile, width, height)) {}

SourceRows::SourceRows(std::unique_ptr<formats::RowReader> rows)
    : width_(rows->width()), height_(rows->height()), raster_(platform::PixelLayout::rgb24()), rows_(std::move(rows)) {
    decoder_ = std::thread([this] { decode(); });
}

SourceRows::~SourceRows() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    if (decoder_.joinable()) decoder_.join();
}

void SourceRows::decode() noexcept {
    try {
        platform::Raster raster = rows_->start();
        // Set before any row is handed on, and never again while the decoding runs.
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            raster_ = std::move(raster);
        }
        int done = 0;
        while (done < height_) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) break;
            }
            // Rows that come with a failure (the end of the file, read with the last
            // ones) are not handed on: the failure is, in their place.
            const int got = rows_->readRows(raster_.scanLine(done), raster_.stride(), kRowsPerHandOver);
            if (got <= 0) throw std::logic_error("SourceRows: the reader ended before its last row");
            done += got;
            publish(done);
        }
    } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

void SourceRows::publish(int rows) {
    const std::lock_guard<std::mutex> lock(mutex_);
    rowsReady_ = rows;
    changed_.notify_all();
}

const platform::Raster& SourceRows::waitFor(int rows) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || rowsReady_ >= rows || ended_; });
    if (failure_) std::rethrow_exception(failure_);
    if (rowsReady_ < rows) throw std::logic_error("SourceRows: rows past the picture's end");
    return raster_;
}

void SourceRows::finish() {
    if (decoder_.joinable()) decoder_.join();
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace pipeline
