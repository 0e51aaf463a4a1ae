#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/jpeg/jpeg_huffman.h"
#include "formats/jpeg/jpeg_piece_queue.h"

namespace formats::jpeg {

// Puts a JPEG file together from its markers and the unstuffed bit streams of its
// stripes, in order, and hands it over in pieces of about pieceBytes (at least 64).
//
// The bits of each stream follow the bits before them wherever they end, so a byte of
// the file may hold the end of one stripe and the start of the next. As libjpeg does
// when it writes the entropy-coded data, every whole byte that comes out 0xFF is
// followed by a stuffed 0x00, and the last partial byte is filled with 1 bits (and
// stuffed too if it becomes 0xFF) before the end-of-image marker.
class EntropyJoiner {
public:
    EntropyJoiner(PieceQueue& pieces, std::size_t pieceBytes);

    // Bytes that are not entropy-coded data (the markers before the scan).
    void appendMarkers(std::span<const std::uint8_t> bytes);
    // The bits of a stream, after those appended before.
    void appendBits(const quorvex_bit_stream& stream);
    // Pads the last byte, writes the end-of-image marker and hands over the rest.
    void finish();

private:
    void emitBits(std::uint64_t value, int count);
    void emitByte(std::uint8_t byte);
    void makeRoom(std::size_t bytes);
    void handOver();

    PieceQueue& pieces_;
    std::vector<std::uint8_t> piece_;
    std::size_t used_ = 0;
    // Bits after the last whole byte: the low pendingBits_ (0 to 7) bits.
    std::uint64_t pending_ = 0;
    int pendingBits_ = 0;
};

}  // namespace formats::jpeg
