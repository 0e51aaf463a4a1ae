#include "formats/jpeg/jpeg_entropy_joiner.h"

#include <cstring>
#include <stdexcept>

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

// The last `count` (at most 7) bits of a stream of at least that many bits.
std::uint64_t lastBits(const quorvex_bit_stream& stream, int count) {
    const int tail = 64 - stream.free_bits;
    if (tail >= count) return stream.pending & lowBits(count);
    const std::uint64_t word = stream.words[stream.count - 1];
    return ((word << tail) | (stream.pending & lowBits(tail))) & lowBits(count);
}

}  // namespace

PartialByte partialByteAfter(PartialByte before, const quorvex_bit_stream& stream) {
    const std::uint64_t bits = quorvex_bit_stream_bits(&stream);
    const int count = static_cast<int>((static_cast<std::uint64_t>(before.count) + bits) % 8);
    if (bits >= static_cast<std::uint64_t>(count)) return {static_cast<std::uint8_t>(lastBits(stream, count)), count};
    // A stream of fewer bits than the partial byte keeps some of the bits before it; it
    // has no whole word then.
    const auto fewer = static_cast<int>(bits);
    const std::uint64_t joined = (static_cast<std::uint64_t>(before.bits) << fewer) | (stream.pending & lowBits(fewer));
    return {static_cast<std::uint8_t>(joined & lowBits(count)), count};
}

EntropyJoiner::EntropyJoiner(std::span<std::uint8_t> room, PartialByte before)
    : room_(room), pending_(before.bits & lowBits(before.count)), pendingBits_(before.count) {}

std::size_t EntropyJoiner::bytesFor(std::size_t markerBytes, std::uint64_t bits) {
    // Every byte of bits and the padded last one may be stuffed; the word path writes a
    // stuffed word of up to 16 bytes at a time; then the end-of-image marker.
    return markerBytes + 2 * static_cast<std::size_t>(bits / 8 + 2) + 16 + 2;
}

void EntropyJoiner::appendMarkers(std::span<const std::uint8_t> bytes) {
    if (pendingBits_ != 0) throw std::logic_error("EntropyJoiner: markers inside a byte");
    if (room_.size() - used_ < bytes.size()) throw std::length_error("EntropyJoiner: no room");
    if (!bytes.empty()) std::memcpy(room_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void EntropyJoiner::appendBits(const quorvex_bit_stream& stream) {
    // The room for the whole stretch was checked by the caller (bytesFor): the words,
    // most of the file, are written with no check, through locals, since every byte
    // stored through a pointer could otherwise change the members as far as the
    // compiler knows.
    if (room_.size() - used_ < 2 * 8 * stream.count + 16) throw std::length_error("EntropyJoiner: no room");
    const int shift = pendingBits_;
    const std::uint64_t keep = lowBits(shift);
    std::uint64_t pending = pending_;
    std::uint8_t* out = room_.data() + used_;
    for (std::size_t i = 0; i < stream.count; ++i) {
        const std::uint64_t word = stream.words[i];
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
    used_ = static_cast<std::size_t>(out - room_.data());
    pending_ = pending;

    const int tail = 64 - stream.free_bits;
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
        emitByte(static_cast<std::uint8_t>((pending_ << fill) | lowBits(fill)));
        pending_ = 0;
        pendingBits_ = 0;
    }
    const std::uint8_t endOfImage[] = {0xFF, 0xD9};
    appendMarkers(endOfImage);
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
    if (room_.size() - used_ < 2) throw std::length_error("EntropyJoiner: no room");
    room_[used_++] = byte;
    if (byte == 0xFF) room_[used_++] = 0x00;
}

}  // namespace formats::jpeg
