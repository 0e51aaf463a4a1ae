#include "pipeline/source_rows.h"

#include <stdexcept>
#include <utility>

#include "formats/jpeg/jpeg_failure.h"
#include "formats/jpeg/jpeg_reader.h"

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
    decoder_ = std::thread([this, jpegFile] { decode(jpegFile); });
}

SourceRows::~SourceRows() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    if (decoder_.joinable()) decoder_.join();
}

void SourceRows::decode(std::span<const std::uint8_t> file) noexcept {
    try {
        formats::jpeg::JpegRowDecoder decoder(file);
        if (decoder.errorCode() != 0) formats::jpeg::throwJpegError(decoder.errorCode());
        if (decoder.width() != width_ || decoder.height() != height_)
            throw std::logic_error("SourceRows: the decoded size is not the declared one");
        platform::Raster raster;
        const int error = raster.tryReset(width_, height_, platform::PixelLayout::rgb24());
        if (error != 0) platform::throwRasterAllocationFailure(error);
        // Set before any row is handed on, and never again while the decoding runs.
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            raster_ = std::move(raster);
        }
        while (decoder.rowsDone() < height_) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) return;
            }
            const int done = decoder.rowsDone();
            const int got = decoder.readRows(raster_.scanLine(done), raster_.stride(), kRowsPerHandOver);
            // Rows that came with a failure (the end of the file, read with the last ones)
            // are not handed on: the failure is, in their place.
            if (got == 0 || decoder.errorCode() != 0) break;
            publish(done + got);
        }
        if (!decoder.finished()) formats::jpeg::throwJpegError(decoder.errorCode());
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
