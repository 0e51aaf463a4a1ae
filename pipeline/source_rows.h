#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "formats/entry/row_reader.h"
#include "platform/raster.h"

namespace pipeline {

// The 24-bit source of a conversion as its rows become available: a picture decoded
// whole has them all at once; a JPEG, or a reader's rows (formats::RowReader), are
// decoded on a thread of its own, each few rows handed on as they come, so the
// conversion and the encoding start before the decoding ends. A JPEG whose data allows
// it is decoded in bands of rows on several threads, each band handed on once the bands
// above it are there (formats/jpeg/bands/banded_jpeg_rows.h).
class SourceRows {
public:
    // Every row is there (a 24-bit raster).
    explicit SourceRows(platform::Raster picture);
    // Starts decoding the file (whose header declares the size; the bytes outlive this)
    // on a thread that ends with this object, or with the decoding; its bands on threads
    // of their own that end before it.
    SourceRows(std::span<const std::uint8_t> jpegFile, int width, int height);
    // Starts decoding the reader's rows the same way.
    explicit SourceRows(std::unique_ptr<formats::RowReader> rows);
    // Stops a decoding under way and waits for its thread.
    ~SourceRows();
    SourceRows(const SourceRows&) = delete;
    SourceRows& operator=(const SourceRows&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Waits until rows [0, rows) are there and returns the raster that holds them; its
    // other rows may still be being written. Fails with the decoding's failure (the
    // window's: "JPEG error #%d", or the pixel memory's message).
    const platform::Raster& waitFor(int rows) const;
    // Waits for the end of the decoding and fails as waitFor() does: a file's last rows
    // can be whole while its end is damaged, so an output is complete only after this.
    void finish();

private:
    void decode() noexcept;
    void decodeJpeg(std::span<const std::uint8_t> file) noexcept;
    void setRaster(platform::Raster raster);
    void publish(int rows);
    void end(std::exception_ptr failure);
    bool stopping() const;

    const int width_;
    const int height_;
    platform::Raster raster_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int rowsReady_ = 0;
    bool ended_ = false;  // nothing more comes: every row, or a failure
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::unique_ptr<formats::RowReader> rows_;
    std::thread decoder_;
};

}  // namespace pipeline
