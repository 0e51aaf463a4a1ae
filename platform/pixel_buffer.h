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

// Who writes a buffer first. A buffer one thread fills gets huge pages (from 2 MiB up): one
// fault a huge page instead of 512. A buffer many threads fill at once gets small pages:
// each thread then faults in its own pages side by side, where a huge page is zeroed by one
// thread, which is slow when the system must first get the memory back (a virtual machine
// that has returned its free memory to the host): 576 MB first touched on 15 threads took
// 31-34 ms in small pages against 134-165 ms in huge ones there (10 ms when the memory was
// still at hand, 26 ms in small pages).
enum class FirstTouch { OneThread, ManyThreads };

// Zero-filled memory for pixels. Large buffers come straight from the system as
// anonymous mappings (zero pages cost nothing until touched); from 2 MiB up, for a buffer
// one thread fills first, they are whole huge pages on a huge-page boundary, which cuts
// the page-fault cost of first touching a big raster several-fold.
class PixelBuffer {
public:
    // Returns the buffer, or nullptr with errorCode set to the system's error number:
    // ENOMEM for a request that, with the buffers alive in the process, would pass the
    // memory the process may hold less the margin, or (from 1 MiB up) the memory available now
    // less the margin, counting what the live buffers already hold as theirs.
    static std::shared_ptr<PixelBuffer> allocate(std::size_t bytes, int& errorCode, FirstTouch touch = FirstTouch::OneThread);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    PixelBuffer(std::uint8_t* data, std::size_t size, std::size_t mappedBytes)
        : data_(data), size_(size), mappedBytes_(mappedBytes) {}

    std::uint8_t* data_;
    std::size_t size_;
    std::size_t mappedBytes_;  // the mapping's length; 0 for memory from the heap
};

}  // namespace platform
