#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/byte_order.h"

namespace formats::metafile {

// Inside the metafile folder: little-endian reads inside one span. Every read is checked
// against the span in 64-bit arithmetic; a read that does not fit yields 0 and marks the
// reader failed, so that a record parser can read its fields straight and reject the
// record once at the end.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }

    // Whether count elements of elementSize bytes start at offset and end inside.
    bool fits(std::uint64_t offset, std::uint64_t count, std::uint64_t elementSize) const {
        if (offset > bytes_.size()) return false;
        const std::uint64_t room = bytes_.size() - offset;
        return elementSize == 0 || count <= room / elementSize;
    }

    // The sub-span, or an empty span with the reader failed when it does not fit.
    std::span<const std::uint8_t> span(std::uint64_t offset, std::uint64_t count, std::uint64_t elementSize = 1) {
        if (!fits(offset, count, elementSize)) {
            failed_ = true;
            return {};
        }
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count * elementSize));
    }

    std::uint8_t u8(std::uint64_t offset) {
        if (!fits(offset, 1, 1)) return failRead();
        return bytes_[offset];
    }
    std::uint16_t u16(std::uint64_t offset) {
        if (!fits(offset, 1, 2)) return failRead();
        return static_cast<std::uint16_t>(platform::loadLe16(bytes_.data() + offset));
    }
    std::int16_t i16(std::uint64_t offset) { return static_cast<std::int16_t>(u16(offset)); }
    std::uint32_t u32(std::uint64_t offset) {
        if (!fits(offset, 1, 4)) return failRead();
        return platform::loadLe32(bytes_.data() + offset);
    }
    std::int32_t i32(std::uint64_t offset) { return static_cast<std::int32_t>(u32(offset)); }
    float f32(std::uint64_t offset) {
        const std::uint32_t bits = u32(offset);
        float value;
        static_assert(sizeof value == sizeof bits);
        __builtin_memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    std::uint8_t failRead() {
        failed_ = true;
        return 0;
    }

    std::span<const std::uint8_t> bytes_;
    bool failed_ = false;
};

}  // namespace formats::metafile
