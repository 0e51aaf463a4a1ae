#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// Memory left free beside everything the program asks for, so that neither the system
// nor the program runs out on the last pages: a sixteenth of the memory the process may
// hold (memory_limits.h: the machine, its control groups), at least 256 MiB, but never
// more than a quarter of it.
std::size_t memoryMargin();

// Bytes the process could be given now without swapping or being killed: the least of
// the machine's MemAvailable, its control groups' free room and its free address space
// (memory_limits.h), the last with the margin added, since running out of address space
// only fails a request and needs none.
std::size_t availableMemoryNow();

// Bytes of this process resident in memory now (0 when the system does not say).
std::size_t residentBytes();

// Bytes of all pixel buffers alive in the process, which every request is held to with them.
// A loadable module (loadable_module.h) carries its own copy of this code, and so of the
// count: handed the program's when loaded, before it allocates anything, its buffers are
// counted, and held to the memory, with the program's.
std::atomic<std::size_t>& pixelBufferBytes();
void countPixelBuffersIn(std::atomic<std::size_t>& count);

// Zero-filled memory for pixels. Large buffers come straight from the system as
// anonymous mappings (zero pages cost nothing until touched); from 2 MiB up they are
// whole huge pages on a huge-page boundary, which cuts the page-fault cost of first
// touching a big raster several-fold.
class PixelBuffer {
public:
    // Returns the buffer, or nullptr with errorCode set to the system's error number:
    // ENOMEM for a request that, with the buffers alive in the process, would pass the
    // memory the process may hold less the margin, or (from 1 MiB up) the memory available now
    // less the margin, counting what the live buffers already hold as theirs.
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
