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
// The huge page of x86-64 and of most 4 KiB-page systems; elsewhere the alignment
// costs a little address space and nothing else.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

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

std::size_t pageSize() {
    static const std::size_t bytes = [] {
        const long size = sysconf(_SC_PAGE_SIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    return bytes;
}

// An anonymous mapping of at least bytes, starting on a huge-page boundary when it is
// large. The system places a mapping on any page, and only the huge pages wholly inside
// it are granted: a 36 MB raster placed anywhere has up to 2 MB of small pages at its
// start, each its own page fault, which made first touching it a third slower. The
// end is not rounded up, which would cost up to a huge page of memory per raster.
void* mapPixels(std::size_t bytes) {
    if (bytes < kHugePageThreshold) return mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const std::size_t length = (bytes + pageSize() - 1) / pageSize() * pageSize();
    if (length > SIZE_MAX - kHugePage) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    const std::size_t reserved = length + kHugePage - pageSize();
    void* mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return MAP_FAILED;
    auto* first = static_cast<std::uint8_t*>(mapped);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(first);
    const std::size_t head = (kHugePage - address % kHugePage) % kHugePage;
    std::uint8_t* start = first + head;
    if (head != 0) munmap(first, head);
    if (reserved - head > length) munmap(start + length, reserved - head - length);
#ifdef MADV_HUGEPAGE
    madvise(start, length, MADV_HUGEPAGE);
#endif
    return start;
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
    errno = 0;
    void* memory = mapPixels(bytes);
    if (memory == MAP_FAILED) {
        liveBytes -= bytes;
        errorCode = errno != 0 ? errno : ENOMEM;
        return nullptr;
    }
    return std::shared_ptr<PixelBuffer>(new PixelBuffer(static_cast<std::uint8_t*>(memory), bytes, true));
}

PixelBuffer::~PixelBuffer() {
    liveBytes -= size_;
    if (data_ == nullptr) return;
    if (mapped_) munmap(data_, size_);
    else std::free(data_);
}

}  // namespace platform
