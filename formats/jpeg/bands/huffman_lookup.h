#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/jpeg/bands/entropy_layout.h"

namespace formats::jpeg::bands {

// How many bits the lookup tables look ahead: codes up to this long are found in one step.
constexpr int kLookaheadBits = 10;
// Two AC symbols at once, when both fit in this many bits: bits to skip for both in bits 0-4,
// the first's index step in 5-11, the second's in 12-18 (0: end of block), bits for the first
// alone in 20-24, bit 19 set when there is a second.
constexpr int kPairBits = 12;
constexpr std::uint32_t kPairFlag = 1u << 19;

// A Huffman table as the walk uses it. One lookup of the next kLookaheadBits bits gives an
// entry; 0 means the code is longer (or not in the table) and `slowEntry` looks further.
//   DC entries: code length in bits 0-4, the DC difference's bit count (category) in bits 5-8.
//   AC entries: code length plus the coefficient's bit count in bits 0-4 (all that is
//   skipped: the coefficient's value is not needed), and in bits 5-11 how far it moves the
//   coefficient index (run + 1; 16 for ZRL; 0 for the end of the block).
class HuffmanLookup {
public:
    // nullopt for a table libjpeg refuses: more than 256 codes, more codes of some length than
    // the code space holds (libjpeg keeps the all-ones code free), or for DC a value above 15.
    static std::optional<HuffmanLookup> build(const HuffmanTable& table, bool dc);

    std::uint32_t fastEntry(std::uint32_t lookahead) const { return fast_[lookahead]; }
    // AC only: for the next kPairBits bits, one symbol or two (see kPair*); 0: look further.
    std::uint32_t pairEntry(std::uint32_t lookahead) const { return pairs_[lookahead]; }
    // The entry for the next 16 bits when the fast one is 0; 0 when no code matches.
    std::uint32_t slowEntry(std::uint32_t next16) const;

private:
    std::uint16_t entryFor(int length, std::uint8_t value) const;
    std::uint32_t entryOfPrefix(std::uint32_t next16) const;  // any length
    void buildPairs();

    bool dc_ = false;
    std::array<std::uint16_t, 1 << kLookaheadBits> fast_{};
    std::array<std::int32_t, 17> maxCode_{};      // largest code of each length, -1 for none
    std::array<std::int32_t, 17> valueOffset_{};  // value index of a code = code + valueOffset_[length]
    std::array<std::uint8_t, 256> values_{};
    std::vector<std::uint32_t> pairs_;
};

}  // namespace formats::jpeg::bands
