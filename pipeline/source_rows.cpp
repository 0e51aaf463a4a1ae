#include "pipeline/source_rows.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "formats/jpeg/bands/banded_jpeg_rows.h"
#include "formats/jpeg/jpeg_failure.h"

namespace pipeline {
namespace {

// Rows decoded between two hand-overs: a few MCU rows, so a stripe waits little for its
// last source row and the waiting threads are not woken for every row.
constexpr int kRowsPerHandOver = 32;

}  // namespace

SourceRows::SourceRows(platform::Raster picture)
    : width_(picture.width()), height_(picture.height()), raster_(std::move(picture)), rowsReady_(height_), ended_(true) {
    if (!raster_.empty() && raster_.format() != platform::PixelFormat::Rgb24)
        throw std::invalid_argument("SourceRows: a 24-bit raster");
}

SourceRows::SourceRows(std::span<const std::uint8_t> jpegFile, int width, int height)
    : width_(width), height_(height), raster_(platform::PixelLayout::rgb24()) {
    decoder_ = std::thread([this, jpegFile] { decodeJpeg(jpegFile); });
}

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
        setRaster(rows_->start());
        int done = 0;
        while (done < height_) {
            if (stopping()) break;
            // Rows that come with a failure (the end of the file, read with the last
            // ones) are not handed on: the failure is, in their place.
            const int got = rows_->readRows(raster_.scanLine(done), raster_.stride(), kRowsPerHandOver);
            if (got <= 0) throw std::logic_error("SourceRows: the reader ended before its last row");
            done += got;
            publish(done);
        }
    } catch (...) {
        return end(std::current_exception());
    }
    end(nullptr);
}

// A JPEG's rows as the window decodes them (formats::jpeg::JpegRowDecoder's pixels), with
// its failures raised as the window's drawing raises them.
void SourceRows::decodeJpeg(std::span<const std::uint8_t> file) noexcept {
    try {
        formats::jpeg::bands::BandedJpegRows jpeg(file);
        if (jpeg.errorCode() != 0) formats::jpeg::throwJpegError(jpeg.errorCode());
        if (jpeg.width() != width_ || jpeg.height() != height_)
            throw std::logic_error("SourceRows: the decoded size is not the declared one");
        platform::Raster raster;
        const int error = raster.tryReset(width_, height_, platform::PixelLayout::rgb24());
        if (error != 0) platform::throwRasterAllocationFailure(error);
        setRaster(std::move(raster));
        const int code = jpeg.decode(
            raster_.bits(), raster_.stride(), [this](int rows) { publish(rows); }, [this] { return stopping(); });
        if (code != 0) formats::jpeg::throwJpegError(code);
    } catch (...) {
        return end(std::current_exception());
    }
    end(nullptr);
}

void SourceRows::setRaster(platform::Raster raster) {
    // Set before any row is handed on, and never again while the decoding runs.
    const std::lock_guard<std::mutex> lock(mutex_);
    raster_ = std::move(raster);
}

void SourceRows::end(std::exception_ptr failure) {
    const std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::move(failure);
    ended_ = true;
    changed_.notify_all();
}

bool SourceRows::stopping() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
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
