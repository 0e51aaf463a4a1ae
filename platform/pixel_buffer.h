#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// Zero-filled memory for pixels. Large buffers come straight from the system as
// anonymous mappings (zero pages cost nothing until touched); from 2 MiB up they are
// whole huge pages on a huge-page boundary, which cuts the page-fault cost of first
// touching a big raster several-fold.
class PixelBuffer {
public:
    // Returns the buffer, or nullptr with errorCode set to the system's error number
    // (ENOMEM for a request larger than what the machine's memory leaves beside the
    // buffers alive in the process).
    static std::shared_ptr<PixelBuffer> allocate(std::size_t bytes, int& errorCode);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    PixelBuffer(std::uint8_t* data, std::size_t size, bool mapped) : data_(data), size_(size), mapped_(mapped) {}

    std::uint8_t* data_;
    std::size_t size_;
    bool mapped_;
};

}  // namespace platform
