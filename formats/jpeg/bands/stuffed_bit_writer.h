#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats::jpeg::bands {

// Appends bits to entropy-coded data, most significant first, with the format's byte
// stuffing: every whole byte that comes out 0xFF is followed by a 0x00.
class StuffedBitWriter {
public:
    explicit StuffedBitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // The low `count` bits of `bits`, count 0 to 24.
    void put(std::uint32_t bits, int count) {
        pending_ = (pending_ << count) | (bits & ((std::uint64_t{1} << count) - 1));
        pendingCount_ += count;
        while (pendingCount_ >= 8) {
            pendingCount_ -= 8;
            emit(static_cast<std::uint8_t>(pending_ >> pendingCount_));
        }
    }

    // Eight bits at once: the copying of whole data bytes, the bulk of a band.
    void putByte(std::uint8_t byte) {
        pending_ = (pending_ << 8) | byte;
        emit(static_cast<std::uint8_t>(pending_ >> pendingCount_));
    }

    // Fills the byte begun with 1 bits, as encoders end their data.
    void padWithOnes() {
        if (pendingCount_ > 0) put(0xFF, 8 - pendingCount_);
    }

private:
    void emit(std::uint8_t byte) {
        out_.push_back(byte);
        if (byte == 0xFF) out_.push_back(0x00);
    }

    std::vector<std::uint8_t>& out_;
    std::uint64_t pending_ = 0;  // only the low pendingCount_ bits are still to be written
    int pendingCount_ = 0;
};

}  // namespace formats::jpeg::bands
