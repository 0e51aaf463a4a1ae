/*
 * Turns a Huffman table's code counts and values into tables indexed by the coming bits. Building
 * assigns the canonical codes in order, filling the fast table for short codes and the per-length
 * limits searched for long ones. For AC the pair table comes last, because it is made by looking
 * codes up in the other two.
 */
#include "formats/jpeg/bands/huffman_lookup.h"

namespace formats::jpeg::bands {
namespace {

constexpr std::uint8_t kZeroRun = 0xF0;  // sixteen zero coefficients

}  // namespace

std::uint16_t HuffmanLookup::entryFor(int length, std::uint8_t value) const {
    if (dc_) return static_cast<std::uint16_t>(length | (value & 15) << 5);
    const int run = value >> 4;
    const int size = value & 15;
    int advance = run + 1;
    if (size == 0) advance = value == kZeroRun ? 16 : 0;  // as libjpeg: any other r/0 symbol ends the block
    // AC value 0x23 with a 4-bit code has run 2 and size 3: 7 bits to skip and an index step of 3,
    // so 7 | 3 << 5 = 103. The bit sum is at most 16 + 15 = 31, which just fits bits 0-4.
    return static_cast<std::uint16_t>((length + size) | advance << 5);
}

std::optional<HuffmanLookup> HuffmanLookup::build(const HuffmanTable& table, bool dc) {
    HuffmanLookup lookup;
    lookup.dc_ = dc;
    int total = 0;
    for (int length = 1; length <= 16; ++length) total += table.counts[length];
    if (total > 256 || static_cast<int>(table.values.size()) < total) return std::nullopt;
    for (int i = 0; i < total; ++i) {
        if (dc && table.values[i] > 15) return std::nullopt;
        lookup.values_[i] = table.values[i];
    }

    std::int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = table.counts[length];
        lookup.maxCode_[length] = count == 0 ? -1 : code + count - 1;
        lookup.valueOffset_[length] = index - code;
        for (int i = 0; i < count; ++i, ++code, ++index) {
            if (code >= (std::int32_t{1} << length) - 1) return std::nullopt;  // the all-ones code, or past it
            if (length > kLookaheadBits) continue;
            const int spread = kLookaheadBits - length;
            const std::uint16_t entry = lookup.entryFor(length, lookup.values_[index]);
            // The 3-bit code 101 leaves 7 bits open, so it fills slots 640 to 767.
            for (int fill = 0; fill < 1 << spread; ++fill) lookup.fast_[(code << spread) | fill] = entry;
        }
        code <<= 1;
    }
    if (!dc) lookup.buildPairs();
    return lookup;
}

std::uint32_t HuffmanLookup::entryOfPrefix(std::uint32_t next16) const {
    const std::uint32_t fast = fast_[next16 >> (16 - kLookaheadBits)];
    return fast != 0 ? fast : slowEntry(next16);
}

void HuffmanLookup::buildPairs() {
    pairs_.assign(std::size_t{1} << kPairBits, 0);
    for (std::uint32_t i = 0; i < pairs_.size(); ++i) {
        const std::uint32_t next16 = i << (16 - kPairBits);
        const std::uint32_t first = entryOfPrefix(next16);
        const std::uint32_t firstBits = first & 31;
        if (first == 0 || firstBits > kPairBits) continue;
        std::uint32_t entry = first | firstBits << 20;
        const std::uint32_t firstStep = first >> 5;
        if (firstStep != 0 && firstBits < kPairBits) {
            // The shift puts zeros below the known bits, so the second code counts only if both
            // symbols fit in kPairBits; otherwise those zeros could have chosen it. After an end
            // of block (step 0) no second is sought, as the next bits belong to another block.
            const std::uint32_t second = entryOfPrefix((next16 << firstBits) & 0xFFFF);
            const std::uint32_t secondBits = second & 31;
            if (second != 0 && firstBits + secondBits <= kPairBits)
                entry = (firstBits + secondBits) | firstStep << 5 | (second >> 5) << 12 | kPairFlag | firstBits << 20;
        }
        pairs_[i] = entry;
    }
}

std::uint32_t HuffmanLookup::slowEntry(std::uint32_t next16) const {
    for (int length = kLookaheadBits + 1; length <= 16; ++length) {
        const std::int32_t code = static_cast<std::int32_t>(next16 >> (16 - length));
        // A longer code's prefix is larger than every code of the shorter length, so the first
        // length that passes is the right one. This holds only once the fast table has ruled out
        // the shorter codes.
        if (code <= maxCode_[length]) return entryFor(length, values_[code + valueOffset_[length]]);
    }
    return 0;
}

}  // namespace formats::jpeg::bands
