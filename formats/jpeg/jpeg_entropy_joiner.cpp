/*
 * Shifts 64-bit words of unstuffed bits into byte alignment and writes them, stuffed, into one
 * buffer that goes to the PieceQueue when room runs short. Markers share that buffer but are
 * copied as they are, while bits pass through pending_, which carries what does not yet fill a
 * byte. Markers therefore belong before the first stream or after the padding in finish().
 */
#include "formats/jpeg/jpeg_entropy_joiner.h"

#include <algorithm>
#include <cstring>

namespace formats::jpeg {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Whether any of the eight bytes is 0xFF: a zero byte in the complement.
bool hasFullByte(std::uint64_t word) {
    const std::uint64_t inverted = ~word;
    // A borrow can also flag a byte above a real zero byte, but never without one, so the yes or
    // no answer is exact.
    return ((inverted - kOnes) & ~inverted & kHighs) != 0;
}

std::uint64_t lowBits(int count) { return count >= 64 ? ~0ull : (1ull << count) - 1; }

}  // namespace

EntropyJoiner::EntropyJoiner(PieceQueue& pieces, std::size_t pieceBytes)
    : pieces_(pieces), piece_(std::max<std::size_t>(pieceBytes, 64)) {}

void EntropyJoiner::appendMarkers(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        makeRoom(1);
        piece_[used_++] = byte;
    }
}

void EntropyJoiner::appendBits(const quorvex_bit_stream& stream) {
    // The words are most of the file: they go through locals, since every byte stored
    // through a pointer could otherwise change the members as far as the compiler knows.
    const int shift = pendingBits_;
    const std::uint64_t keep = lowBits(shift);
    std::uint64_t pending = pending_;
    std::uint8_t* out = piece_.data() + used_;
    for (std::size_t i = 0; i < stream.count; ++i) {
        // A word grows to at most 16 bytes, when all eight are 0xFF; the 64-byte minimum piece
        // keeps the subtraction from wrapping.
        if (static_cast<std::size_t>(out - piece_.data()) > piece_.size() - 16) {
            used_ = static_cast<std::size_t>(out - piece_.data());
            handOver();
            out = piece_.data();
        }
        const std::uint64_t word = stream.words[i];
        // With shift 3, the three pending bits lead and the word's top 61 follow; its low three
        // wait, so pendingBits_ does not change. Shift 0 is separate because shifting by 64 is
        // undefined.
        const std::uint64_t bytes = shift == 0 ? word : (pending << (64 - shift)) | (word >> shift);
        pending = word & keep;
        if (!hasFullByte(bytes)) {
            const std::uint64_t bigEndian = __builtin_bswap64(bytes);
            std::memcpy(out, &bigEndian, 8);
            out += 8;
            continue;
        }
        for (int at = 56; at >= 0; at -= 8) {
            const auto byte = static_cast<std::uint8_t>(bytes >> at);
            *out++ = byte;
            if (byte == 0xFF) *out++ = 0x00;
        }
    }
    used_ = static_cast<std::size_t>(out - piece_.data());
    pending_ = pending;

    const int tail = 64 - stream.free_bits;
    // Up to 63 tail bits after 7 carried ones would overflow pending_; split, emitBits holds at
    // most 39.
    if (tail > 32) {
        emitBits((stream.pending >> 32) & lowBits(tail - 32), tail - 32);
        emitBits(stream.pending & lowBits(32), 32);
    } else if (tail > 0) {
        emitBits(stream.pending & lowBits(tail), tail);
    }
}

void EntropyJoiner::finish() {
    if (pendingBits_ > 0) {
        const int fill = 8 - pendingBits_;
        // With 101 pending, fill is 5 and the byte becomes 10111111.
        emitByte(static_cast<std::uint8_t>((pending_ << fill) | lowBits(fill)));
        pending_ = 0;
        pendingBits_ = 0;
    }
    const std::uint8_t endOfImage[] = {0xFF, 0xD9};
    appendMarkers(endOfImage);
    handOver();
}

void EntropyJoiner::emitBits(std::uint64_t value, int count) {
    pending_ = (pending_ << count) | value;
    pendingBits_ += count;
    while (pendingBits_ >= 8) {
        pendingBits_ -= 8;
        emitByte(static_cast<std::uint8_t>(pending_ >> pendingBits_));
    }
    pending_ &= lowBits(pendingBits_);
}

void EntropyJoiner::emitByte(std::uint8_t byte) {
    makeRoom(2);
    piece_[used_++] = byte;
    if (byte == 0xFF) piece_[used_++] = 0x00;
}

void EntropyJoiner::makeRoom(std::size_t bytes) {
    if (piece_.size() - used_ < bytes) handOver();
}

void EntropyJoiner::handOver() {
    if (used_ == 0) return;
    // put() swaps in another buffer of equal size, so pointers into the old one must be taken
    // again.
    pieces_.put(piece_, used_);
    used_ = 0;
}

}  // namespace formats::jpeg
