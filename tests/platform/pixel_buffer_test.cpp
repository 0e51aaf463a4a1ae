// Pixel memory: zero-filled, large buffers on huge-page boundaries, and every byte of
// the mapping given back when a buffer goes.

#include "platform/pixel_buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <vector>

namespace {

using platform::PixelBuffer;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kHugePage = 2 * kMiB;

std::shared_ptr<PixelBuffer> allocated(std::size_t bytes) {
    int error = -1;
    auto buffer = PixelBuffer::allocate(bytes, error);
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
    for (const std::size_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        auto buffer = allocated(bytes);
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
            auto second = allocated(bytes);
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
