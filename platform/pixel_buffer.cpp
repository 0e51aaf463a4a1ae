#include "platform/pixel_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace platform {
namespace {

constexpr std::size_t kMapThreshold = std::size_t{1} << 20;
constexpr std::size_t kHugePageThreshold = std::size_t{4} << 20;

std::size_t queryPhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return SIZE_MAX;
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
}

// Asked once: the query is a system call, and tiles and cells allocate small buffers often.
std::size_t physicalMemory() {
    static const std::size_t bytes = queryPhysicalMemory();
    return bytes;
}

// Bytes of all pixel buffers alive in the process. Each buffer fitting the machine on its
// own is not enough: the pages are granted lazily, and a conversion holds the source
// picture, its 24-bit copy and the result at once, so together they must fit too.
std::atomic<std::size_t> liveBytes{0};

// Counts the request among the live bytes, or refuses it when they would exceed the
// machine's memory.
bool reserve(std::size_t bytes) {
    const std::size_t limit = physicalMemory();
    if (bytes > limit) return false;
    std::size_t live = liveBytes.load();
    do {
        if (live > limit - bytes) return false;
    } while (!liveBytes.compare_exchange_weak(live, live + bytes));
    return true;
}

}  // namespace

std::shared_ptr<PixelBuffer> PixelBuffer::allocate(std::size_t bytes, int& errorCode) {
    errorCode = 0;
    // A request the machine cannot hold fails at once instead of being granted lazily
    // and ending in swapping or the out-of-memory killer when the pixels are touched.
    if (!reserve(bytes)) {
        errorCode = ENOMEM;
        return nullptr;
    }
    if (bytes == 0) return std::shared_ptr<PixelBuffer>(new PixelBuffer(nullptr, 0, false));
    if (bytes < kMapThreshold) {
        void* memory = std::calloc(bytes, 1);
        if (memory == nullptr) {
            liveBytes -= bytes;
            errorCode = ENOMEM;
            return nullptr;
        }
        return std::shared_ptr<PixelBuffer>(new PixelBuffer(static_cast<std::uint8_t*>(memory), bytes, false));
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        liveBytes -= bytes;
        errorCode = errno != 0 ? errno : ENOMEM;
        return nullptr;
    }
#ifdef MADV_HUGEPAGE
    if (bytes >= kHugePageThreshold) madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    return std::shared_ptr<PixelBuffer>(new PixelBuffer(static_cast<std::uint8_t*>(memory), bytes, true));
}

PixelBuffer::~PixelBuffer() {
    liveBytes -= size_;
    if (data_ == nullptr) return;
    if (mapped_) munmap(data_, size_);
    else std::free(data_);
}

}  // namespace platform
