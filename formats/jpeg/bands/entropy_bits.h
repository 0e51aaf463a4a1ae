#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "formats/jpeg/bands/entropy_layout.h"

namespace formats::jpeg::bands {

// Reads the bits of entropy-coded data from a byte of the file on: 0xFF 0x00 is a data byte
// 0xFF; 0xFF followed by anything else is a marker, where the data stops, as at the file's
// end. Past the stop the reader hands out zero bits and counts them, so a caller finds out
// afterwards, once per MCU, whether it used any (`overrun`).
class EntropyBits {
public:
    EntropyBits() = default;
    EntropyBits(std::span<const std::uint8_t> file, std::size_t start)
        : data_(file.data()), size_(file.size()), origin_(start), next_(start) {}

    // At least 32 bits ahead: enough for any code with its extra bits.
    void fill() {
        if (count_ < 32) refill();
    }
    // The next n bits (1..16), as an unsigned number.
    std::uint32_t peek(int n) const { return static_cast<std::uint32_t>(buffer_ >> (64 - n)); }
    void skip(int n) {
        buffer_ <<= n;
        count_ -= n;
    }
    std::uint32_t take(int n) {
        const std::uint32_t bits = peek(n);
        skip(n);
        return bits;
    }
    // Whether bits past the data's stop were used.
    bool overrun() const { return count_ < phantom_; }

    // The next bit's place in the file (before any overrun).
    BitPosition position() const {
        const int unread = count_ - phantom_;
        const int whole = unread >> 3;
        const int partial = unread & 7;
        std::size_t at = next_;
        for (int i = 0; i < whole + (partial != 0 ? 1 : 0); ++i) {
            --at;
            if (data_[at] == 0x00 && at > origin_ && data_[at - 1] == 0xFF) --at;  // a stuffed zero holds no bits
        }
        return BitPosition{at, partial != 0 ? 8 - partial : 0};
    }

private:
    static constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    static constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

    void refill() {
        if (!stopped_ && size_ - next_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data_ + next_, 8);
            word = __builtin_bswap64(word);
            if (((~word - kOnes) & word & kHighs) == 0) {  // no 0xFF among the 8 bytes
                const int bytes = (63 - count_) >> 3;
                word &= ~std::uint64_t{0} << (64 - 8 * bytes);
                buffer_ |= word >> count_;
                count_ += 8 * bytes;
                next_ += static_cast<std::size_t>(bytes);
                return;
            }
        }
        while (count_ <= 56) {
            std::uint64_t byte = 0;
            if (!stopped_) {
                if (next_ >= size_) {
                    stopped_ = true;
                } else if (data_[next_] != 0xFF) {
                    byte = data_[next_++];
                } else if (next_ + 1 < size_ && data_[next_ + 1] == 0x00) {
                    byte = 0xFF;
                    next_ += 2;
                } else {
                    stopped_ = true;
                }
            }
            if (stopped_) phantom_ += 8;
            buffer_ |= byte << (56 - count_);
            count_ += 8;
        }
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t origin_ = 0;    // the first byte read
    std::size_t next_ = 0;      // the next byte to read
    std::uint64_t buffer_ = 0;  // unread bits from the top
    int count_ = 0;             // unread bits in buffer_, the zeros past the stop included
    int phantom_ = 0;           // zero bits handed out past the stop
    bool stopped_ = false;
};

}  // namespace formats::jpeg::bands
