// Pixel memory: zero-filled, large buffers one thread fills on huge-page boundaries, those
// many threads fill in small pages, and every byte of the mapping given back when a buffer goes.

#include "platform/pixel_buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::FirstTouch;
using platform::PixelBuffer;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kHugePage = 2 * kMiB;

std::shared_ptr<PixelBuffer> allocated(std::size_t bytes, FirstTouch touch = FirstTouch::OneThread) {
    int error = -1;
    auto buffer = PixelBuffer::allocate(bytes, error, touch);
    EXPECT_EQ(error, 0);
    return buffer;
}

bool allZero(const std::uint8_t* data, std::size_t bytes) {
    return std::all_of(data, data + bytes, [](std::uint8_t b) { return b == 0; });
}

// The process's mapped address space in bytes (the first field of statm, in pages).
std::size_t mappedBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
}

TEST(PixelBuffer, EverySizeIsZeroFilledAndWritableToItsLastByte) {
    // Small ones from the heap, mid-sized mappings, and large ones placed on huge pages,
    // each a byte either side of a boundary of its kind.
    const std::size_t sizes[] = {1,         4095,          4097,      kMiB - 1,        kMiB,      kMiB + 1, kHugePage - 1,
                                 kHugePage, kHugePage + 1, 3'000'000, 5 * kMiB + 4097, 36'000'000};
    for (const FirstTouch touch : {FirstTouch::OneThread, FirstTouch::ManyThreads})
        for (const std::size_t bytes : sizes) {
            SCOPED_TRACE(bytes);
            SCOPED_TRACE(touch == FirstTouch::OneThread ? "one thread" : "many threads");
            auto buffer = allocated(bytes, touch);
            ASSERT_NE(buffer, nullptr);
            ASSERT_EQ(buffer->size(), bytes);
            EXPECT_TRUE(allZero(buffer->data(), bytes));
            std::memset(buffer->data(), 0xA5, bytes);
            EXPECT_EQ(buffer->data()[bytes - 1], 0xA5);
        }
}

TEST(PixelBuffer, LargeBuffersStartOnAHugePage) {
    for (const std::size_t bytes :
         std::initializer_list<std::size_t>{kHugePage, kHugePage + 1, 3'000'000, 5 * kMiB + 4097, 36'000'000}) {
        SCOPED_TRACE(bytes);
        // Several alive at once, so that some would land off a boundary if placed freely.
        std::vector<std::shared_ptr<PixelBuffer>> alive;
        for (int i = 0; i < 4; ++i) {
            alive.push_back(allocated(bytes));
            ASSERT_NE(alive.back(), nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(alive.back()->data()) % kHugePage, 0u);
        }
    }
}

// The kilobytes of huge pages the system backs the mapping that holds `address` with.
long hugePagesKilobytesAt(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
            continue;
        }
        if (inside && line.rfind("AnonHugePages:", 0) == 0) return std::stol(line.substr(14));
    }
    return -1;
}

TEST(PixelBuffer, BuffersManyThreadsFillTakeNoHugePages) {
    // Whatever the system's huge-page setting, a buffer whose threads fault in their own
    // pages side by side is not backed by huge pages: one thread would zero each.
    auto buffer = allocated(36'000'000, FirstTouch::ManyThreads);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer->data(), 1, buffer->size());
    EXPECT_EQ(hugePagesKilobytesAt(buffer->data() + buffer->size() / 2), 0);
}

TEST(PixelBuffer, FreedBuffersGiveBackTheirWholeMapping) {
    // Placing a buffer on a boundary maps more than it keeps, and a large one keeps
    // whole huge pages: what it does not keep, and then all it kept, must be unmapped,
    // or each raster would leak up to 2 MiB.
    for (const std::size_t bytes :
         std::initializer_list<std::size_t>{kMiB + kMiB / 2, kHugePage + 1, 3'000'000, 5 * kMiB + 4097}) {
        SCOPED_TRACE(bytes);
        allocated(bytes);  // the allocator's own first-use growth out of the figure
        const std::size_t before = mappedBytes();
        for (int i = 0; i < 64; ++i) {
            auto first = allocated(bytes);
            auto second = allocated(bytes, FirstTouch::ManyThreads);
            ASSERT_NE(first, nullptr);
            ASSERT_NE(second, nullptr);
        }
        EXPECT_LT(mappedBytes(), before + 8 * kMiB);
        // While alive, a buffer maps its size and less than a huge page more: the
        // figure sees mappings at all, and the spare end was cut off.
        const std::size_t empty = mappedBytes();
        auto alive = allocated(bytes);
        EXPECT_GE(mappedBytes(), empty + bytes);
        EXPECT_LT(mappedBytes(), empty + bytes + kHugePage);
    }
}

}  // namespace
