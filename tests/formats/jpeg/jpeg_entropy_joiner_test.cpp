#include "formats/jpeg/jpeg_entropy_joiner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using formats::jpeg::EntropyJoiner;
using formats::jpeg::PartialByte;

// A bit stream over bits given one by one, in the coder's layout: whole 64-bit words,
// then the rest in the low bits of `pending`.
struct TestStream {
    std::vector<std::uint64_t> words;
    quorvex_bit_stream stream{};

    explicit TestStream(const std::vector<bool>& bits) {
        std::uint64_t word = 0;
        int inWord = 0;
        for (const bool bit : bits) {
            word = (word << 1) | (bit ? 1u : 0u);
            if (++inWord == 64) {
                words.push_back(word);
                word = 0;
                inWord = 0;
            }
        }
        stream.words = words.data();
        stream.count = words.size();
        stream.capacity = words.size();
        // Bits above the pending ones are left set, as the coder may leave them.
        stream.pending = inWord == 0 ? ~0ull : (~0ull << inWord) | word;
        stream.free_bits = 64 - inWord;
    }
};

// The file's bytes as libjpeg writes entropy-coded data: 0x00 after each 0xFF, the last
// byte filled with 1 bits, then the end-of-image marker.
std::vector<std::uint8_t> reference(const std::vector<std::uint8_t>& markers, const std::vector<bool>& bits) {
    std::vector<std::uint8_t> file = markers;
    std::vector<bool> padded = bits;
    while (padded.size() % 8 != 0) padded.push_back(true);
    for (std::size_t at = 0; at < padded.size(); at += 8) {
        std::uint8_t byte = 0;
        for (std::size_t i = 0; i < 8; ++i) byte = static_cast<std::uint8_t>((byte << 1) | (padded[at + i] ? 1 : 0));
        file.push_back(byte);
        if (byte == 0xFF) file.push_back(0x00);
    }
    file.push_back(0xFF);
    file.push_back(0xD9);
    return file;
}

std::vector<bool> randomBits(std::size_t count, std::uint32_t& state, bool mostlyOnes) {
    std::vector<bool> bits;
    for (std::size_t i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Mostly ones makes many 0xFF bytes, each stuffed, in every word.
        bits.push_back(mostlyOnes ? (state % 16) != 0 : (state & 1) != 0);
    }
    return bits;
}

TEST(EntropyJoiner, StretchesJoinedWithTheirPartialBytesGiveTheOneStretchFile) {
    // Streams of every kind of length: empty, shorter than a byte (several in a row, so
    // that a partial byte passes through a stream that cannot finish it), a word exactly,
    // and long ones at every bit alignment.
    const std::vector<std::vector<std::size_t>> cases = {
        {0}, {5}, {3, 2, 1, 0, 1}, {64}, {64, 64, 1}, {7, 64, 130}, {1000, 3, 999}, {63, 65, 127, 129}, {2, 0, 0, 6, 4000}};
    const std::vector<std::uint8_t> markers = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
    std::uint32_t state = 2463534242u;
    for (const bool mostlyOnes : {false, true})
        for (const auto& lengths : cases) {
            std::string name;
            for (const std::size_t length : lengths) name += std::to_string(length) + " ";
            SCOPED_TRACE(name + (mostlyOnes ? "mostly ones" : "random"));
            std::vector<bool> all;
            std::vector<std::vector<bool>> parts;
            for (const std::size_t length : lengths) {
                parts.push_back(randomBits(length, state, mostlyOnes));
                all.insert(all.end(), parts.back().begin(), parts.back().end());
            }
            const std::vector<std::uint8_t> expected = reference(markers, all);

            // One stretch: the whole file in one joiner.
            std::vector<std::uint8_t> room(EntropyJoiner::bytesFor(markers.size(), all.size()));
            EntropyJoiner whole(room, {});
            whole.appendMarkers(markers);
            for (const auto& part : parts) whole.appendBits(TestStream(part).stream);
            whole.finish();
            EXPECT_EQ(std::vector<std::uint8_t>(room.begin(), room.begin() + static_cast<long>(whole.size())), expected);

            // A stretch a stream, each started from the partial byte worked out for it
            // without the bytes before, as the stripes are made on their own.
            std::vector<std::uint8_t> file;
            PartialByte before;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const TestStream stream(parts[i]);
                std::vector<std::uint8_t> stretch(EntropyJoiner::bytesFor(i == 0 ? markers.size() : 0, parts[i].size() + 7));
                EntropyJoiner joiner(stretch, before);
                if (i == 0) joiner.appendMarkers(markers);
                joiner.appendBits(stream.stream);
                before = formats::jpeg::partialByteAfter(before, stream.stream);
                EXPECT_EQ(joiner.leftOver(), before) << "stream " << i;
                if (i + 1 == parts.size()) joiner.finish();
                file.insert(file.end(), stretch.begin(), stretch.begin() + static_cast<long>(joiner.size()));
            }
            EXPECT_EQ(file, expected);
        }
}

}  // namespace
