#include "platform/pixel_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/memory_limits.h"

namespace platform {
namespace {

constexpr std::size_t kMapThreshold = std::size_t{1} << 20;
// The huge page of x86-64 and of most 4 KiB-page systems; elsewhere the alignment
// costs a little address space and nothing else. Buffers of at least one huge page that
// one thread fills get huge pages: besides rasters, the tile sets of a conversion's cells (a byte a cell,
// 3 MB for a 12-megapixel picture in 4 x 4 cells at twice its size) gain from them.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// The memory the process could ever hold (the machine, its control groups), asked once:
// tiles and cells allocate small buffers often, and a limit seldom changes while the
// program runs.
std::size_t memoryTotal() {
    static const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(readMemoryLimits().total, SIZE_MAX));
    return bytes;
}

std::size_t saturatingSum(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(a > UINT64_MAX - b ? UINT64_MAX : a + b, SIZE_MAX));
}

// The most the live buffers may take together: the memory less the margin, and no more
// address space than the limit allows (which needs no margin).
std::size_t bufferCeiling() {
    static const std::size_t bytes = [] {
        const std::uint64_t addressSpace = readMemoryLimits().addressSpaceLimit;
        return std::min(memoryTotal(), saturatingSum(addressSpace, memoryMargin()));
    }();
    return bytes;
}

// Bytes of all pixel buffers alive in the process. Each buffer fitting the machine on its
// own is not enough: the pages are granted lazily, and a conversion holds the source
// picture, its 24-bit copy and the result at once, so together they must fit too. In a
// module, the program's count once it is handed over (set once, before any buffer).
std::atomic<std::size_t> ownLiveBytes{0};
std::atomic<std::size_t>* liveBytes = &ownLiveBytes;

// Counts the request among the live bytes, or refuses it when they would pass the
// machine's memory less the margin. A large request must also fit in what the system
// has free now: other programs take memory too, and the pages are granted lazily, so a
// request passed here could otherwise end with the out-of-memory killer when touched.
// The live buffers' resident pages are no longer free, but they are ours already.
bool reserve(std::size_t bytes) {
    const std::size_t machine = bufferCeiling();
    std::size_t limit = machine > memoryMargin() ? machine - memoryMargin() : 0;
    if (bytes >= kMapThreshold) {
        const std::size_t available = availableMemoryNow();
        const std::size_t ours = std::min(liveBytes->load(), residentBytes());
        const std::size_t reachable = available > SIZE_MAX - ours ? SIZE_MAX : available + ours;
        limit = std::min(limit, reachable > memoryMargin() ? reachable - memoryMargin() : 0);
    }
    if (bytes > limit) return false;
    std::size_t live = liveBytes->load();
    do {
        if (live > limit - bytes) return false;
    } while (!liveBytes->compare_exchange_weak(live, live + bytes));
    return true;
}

std::size_t pageSize() {
    static const std::size_t bytes = [] {
        const long size = sysconf(_SC_PAGE_SIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    return bytes;
}

// The bytes a mapping for a buffer of this size takes: whole pages, and for a large
// buffer whole huge pages. Only the huge pages wholly inside a mapping are granted, and
// each small page is its own page fault (about 2 us here against 0.1 ms for a zeroed
// huge page): a 12 MB buffer ending in 1.4 MB of small pages took twice as long to
// first touch. The cost is less than a huge page of memory per large buffer.
std::size_t mappingLength(std::size_t bytes, FirstTouch touch) {
    const std::size_t unit = bytes >= kHugePage && touch == FirstTouch::OneThread ? kHugePage : pageSize();
    return bytes > SIZE_MAX - unit ? 0 : (bytes + unit - 1) / unit * unit;
}

// An anonymous mapping of mappingLength(bytes), starting on a huge-page boundary when
// the buffer is large and one thread fills it: the system places a mapping on any page.
void* mapPixels(std::size_t bytes, FirstTouch touch) {
    const std::size_t length = mappingLength(bytes, touch);
    if (length == 0 || length > SIZE_MAX - kHugePage) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    if (bytes < kHugePage || touch == FirstTouch::ManyThreads) {
        void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#ifdef MADV_NOHUGEPAGE
        // Where the system gives huge pages to every mapping, not only to those that ask.
        if (mapped != MAP_FAILED && bytes >= kHugePage) madvise(mapped, length, MADV_NOHUGEPAGE);
#endif
        return mapped;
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

std::atomic<std::size_t>& pixelBufferBytes() { return *liveBytes; }

void countPixelBuffersIn(std::atomic<std::size_t>& count) { liveBytes = &count; }

std::size_t memoryMargin() {
    static const std::size_t bytes = std::min(std::max(memoryTotal() / 16, std::size_t{256} << 20), memoryTotal() / 4);
    return bytes;
}

std::size_t availableMemoryNow() {
    // The margin is taken from what this returns; free address space needs none.
    const MemoryLimits limits = readMemoryLimits();
    return std::min(static_cast<std::size_t>(std::min<std::uint64_t>(limits.available, SIZE_MAX)),
                    saturatingSum(limits.addressSpaceFree, memoryMargin()));
}

std::size_t residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "re");
    if (file == nullptr) return 0;
    unsigned long long size = 0;
    unsigned long long resident = 0;
    const int read = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    if (read != 2 || resident > SIZE_MAX / pageSize()) return 0;
    return static_cast<std::size_t>(resident) * pageSize();
}

std::shared_ptr<PixelBuffer> PixelBuffer::allocate(std::size_t bytes, int& errorCode, FirstTouch touch) {
    errorCode = 0;
    // A request the machine cannot hold fails at once instead of being granted lazily
    // and ending in swapping or the out-of-memory killer when the pixels are touched.
    if (!reserve(bytes)) {
        errorCode = ENOMEM;
        return nullptr;
    }
    if (bytes == 0) return std::shared_ptr<PixelBuffer>(new PixelBuffer(nullptr, 0, 0));
    if (bytes < kMapThreshold) {
        void* memory = std::calloc(bytes, 1);
        if (memory == nullptr) {
            *liveBytes -= bytes;
            errorCode = ENOMEM;
            return nullptr;
        }
        return std::shared_ptr<PixelBuffer>(new PixelBuffer(static_cast<std::uint8_t*>(memory), bytes, 0));
    }
    errno = 0;
    void* memory = mapPixels(bytes, touch);
    if (memory == MAP_FAILED) {
        *liveBytes -= bytes;
        errorCode = errno != 0 ? errno : ENOMEM;
        return nullptr;
    }
    return std::shared_ptr<PixelBuffer>(new PixelBuffer(static_cast<std::uint8_t*>(memory), bytes, mappingLength(bytes, touch)));
}

PixelBuffer::~PixelBuffer() {
    *liveBytes -= size_;
    if (data_ == nullptr) return;
    if (mappedBytes_ != 0)
        munmap(data_, mappedBytes_);
    else
        std::free(data_);
}

}  // namespace platform
