// The Huffman coder's bit stream: bits appended at any position, and a block coded in
// two halves as in one.

#include "formats/jpeg/jpeg_huffman.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The stream's bits as a string of '0' and '1', most significant first.
std::string bitsOf(const quorvex_bit_stream& stream) {
    std::string bits;
    for (std::size_t i = 0; i < stream.count; ++i)
        for (int b = 63; b >= 0; --b) bits += ((stream.words[i] >> b) & 1) != 0 ? '1' : '0';
    for (int b = 63 - stream.free_bits; b >= 0; --b) bits += ((stream.pending >> b) & 1) != 0 ? '1' : '0';
    return bits;
}

class Stream {
public:
    Stream() {
        quorvex_bit_stream_clear(&stream_);
        if (!quorvex_bit_stream_reserve_blocks(&stream_, 64)) throw std::bad_alloc();
    }
    ~Stream() { quorvex_bit_stream_free(&stream_); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    quorvex_bit_stream* operator->() { return &stream_; }
    quorvex_bit_stream* get() { return &stream_; }
    const quorvex_bit_stream& operator*() const { return stream_; }

private:
    quorvex_bit_stream stream_{};
};

std::uint64_t nextRandom(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

TEST(HuffmanBitStream, AppendsKeptBitsAtEveryPosition) {
    std::uint64_t state = 88172645463325252ull;
    for (int before = 0; before <= 130; ++before)
        for (const int length : {1, 2, 31, 63, 64, 65, 127, 128, 129, 200, 320}) {
            SCOPED_TRACE(std::to_string(before) + " bits, then " + std::to_string(length));
            // The bits to append as kept: whole words, then the rest in the low bits of
            // the next, with garbage above them that must not show.
            std::vector<std::uint64_t> kept(static_cast<std::size_t>(length / 64 + 1));
            for (std::uint64_t& word : kept) word = nextRandom(state);
            std::string expected;
            Stream stream;
            for (int i = 0; i < before; ++i) {
                const bool one = (nextRandom(state) & 1) != 0;
                expected += one ? '1' : '0';
                std::vector<std::uint64_t> bit{one ? 1u : 0u};
                quorvex_bit_stream_append(stream.get(), bit.data(), 1);
            }
            for (int i = 0; i < length; ++i) {
                const std::uint64_t word = kept[static_cast<std::size_t>(i / 64)];
                const int tail = length % 64;
                const bool inTail = i / 64 == length / 64;
                const int shift = inTail ? tail - 1 - i % 64 : 63 - i % 64;
                expected += ((word >> shift) & 1) != 0 ? '1' : '0';
            }
            quorvex_bit_stream_append(stream.get(), kept.data(), static_cast<std::uint64_t>(length));
            EXPECT_EQ(bitsOf(*stream), expected);
            EXPECT_EQ(quorvex_bit_stream_bits(&*stream), static_cast<std::uint64_t>(before + length));
        }
}

TEST(HuffmanBitStream, ABlockCodedInTwoHalvesIsTheBlockCodedAtOnce) {
    // libjpeg's standard luminance tables (Annex K), derived as the coder derives them.
    JHUFF_TBL dcTable{};
    JHUFF_TBL acTable{};
    const UINT8 dcBits[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    const UINT8 acBits[17] = {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
    std::memcpy(dcTable.bits, dcBits, sizeof dcBits);
    std::memcpy(acTable.bits, acBits, sizeof acBits);
    for (int i = 0; i < 12; ++i) dcTable.huffval[i] = static_cast<UINT8>(i);
    // Every AC symbol the table can hold (runs 0 to 15, sizes 1 to 10, EOB and ZRL), in order.
    int count = 0;
    acTable.huffval[count++] = 0x00;
    acTable.huffval[count++] = 0xF0;
    for (int run = 0; run < 16; ++run)
        for (int size = 1; size <= 10; ++size) acTable.huffval[count++] = static_cast<UINT8>(run << 4 | size);
    ASSERT_EQ(count, 162);
    quorvex_huffman_table dc{};
    quorvex_huffman_table ac{};
    ASSERT_TRUE(quorvex_huffman_derive(&dcTable, &dc));
    ASSERT_TRUE(quorvex_huffman_derive(&acTable, &ac));
    std::vector<std::uint64_t> small(16 * 128);
    quorvex_huffman_prepare_small(&ac, small.data());

    std::uint64_t state = 1234567;
    for (int round = 0; round < 200; ++round)
        for (const int sse2 : {0, 1}) {
            SCOPED_TRACE("block " + std::to_string(round) + (sse2 != 0 ? " with SSE2" : " plain"));
            JCOEF block[DCTSIZE2] = {};
            // Sparse and dense blocks, long zero runs, large and small values.
            const int density = round % 8;
            for (int k = 0; k < DCTSIZE2; ++k) {
                const std::uint64_t r = nextRandom(state);
                if (static_cast<int>(r % 8) < density) block[k] = static_cast<JCOEF>(static_cast<int>(r >> 8 & 1023) - 512);
                if (round % 5 == 0 && k > 0) block[k] = static_cast<JCOEF>(static_cast<int>(r >> 8 & 7) - 3);
            }
            block[0] = static_cast<JCOEF>(static_cast<int>(nextRandom(state) & 2047) - 1024);
            const int lastDc = static_cast<int>(nextRandom(state) & 2047) - 1024;
            Stream whole;
            Stream halves;
            // After a few bits, so that the halves start inside a word.
            const std::uint64_t lead = 0x5;
            quorvex_bit_stream_append(whole.get(), &lead, static_cast<std::uint64_t>(round % 64));
            quorvex_bit_stream_append(halves.get(), &lead, static_cast<std::uint64_t>(round % 64));
            quorvex_huffman_code_block(whole.get(), block, lastDc, &dc, &ac, small.data(), sse2);
            quorvex_huffman_code_dc(halves.get(), block[0] - lastDc, &dc);
            quorvex_huffman_code_ac(halves.get(), block, &ac, small.data(), sse2);
            EXPECT_EQ(bitsOf(*halves), bitsOf(*whole));
        }
}

}  // namespace
