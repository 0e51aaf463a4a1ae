#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/jpeg/jpeg_huffman.h"

namespace formats::jpeg {

// The bits of a byte begun but not finished: the low `count` (0 to 7) bits of `bits`.
struct PartialByte {
    std::uint8_t bits = 0;
    int count = 0;

    bool operator==(const PartialByte&) const = default;
};

// What is left of a partial byte once a stream's bits follow it, without writing them:
// each stripe's bytes can then be made on its own once the stripes above are coded.
PartialByte partialByteAfter(PartialByte before, const quorvex_bit_stream& stream);

// Turns a stretch of a JPEG file into bytes: the markers before the scan and the
// unstuffed bit streams of its stripes, in order, after the partial byte the stretch
// above left. The bits of each stream follow the bits before them wherever they end, so
// a byte may hold the end of one stripe and the start of the next. As libjpeg does when
// it writes the entropy-coded data, every whole byte that comes out 0xFF is followed by a
// stuffed 0x00; the bits of an unfinished byte are left for the next stretch (leftOver),
// or at the end of the file filled with 1 bits (and stuffed too if the byte becomes
// 0xFF) before the end-of-image marker.
//
// The caller gives room enough (bytesFor) and keeps it while the joiner lives.
class EntropyJoiner {
public:
    EntropyJoiner(std::span<std::uint8_t> room, PartialByte before);

    // Room enough for markerBytes of markers and streams of `bits` bits in all, with
    // every byte stuffed and the end of the file.
    static std::size_t bytesFor(std::size_t markerBytes, std::uint64_t bits);

    // Bytes that are not entropy-coded data (the markers before the scan); only where
    // no partial byte is pending.
    void appendMarkers(std::span<const std::uint8_t> bytes);
    // The bits of a stream, after those appended before.
    void appendBits(const quorvex_bit_stream& stream);
    // Pads the last byte and writes the end-of-image marker.
    void finish();

    // Bytes written so far.
    std::size_t size() const { return used_; }
    // The bits not in a whole byte yet.
    PartialByte leftOver() const { return {static_cast<std::uint8_t>(pending_), pendingBits_}; }

private:
    void emitBits(std::uint64_t value, int count);
    void emitByte(std::uint8_t byte);

    std::span<std::uint8_t> room_;
    std::size_t used_ = 0;
    // Bits after the last whole byte: the low pendingBits_ (0 to 7) bits.
    std::uint64_t pending_ = 0;
    int pendingBits_ = 0;
};

}  // namespace formats::jpeg
