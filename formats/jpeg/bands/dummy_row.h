#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/stuffed_bit_writer.h"

// The MCU row put in front of a band's own rows, so that a decoder starting from nothing
// reaches the band with the DC predictors the file carries into it. Its pixels are thrown
// away; only the predictors it leaves behind count.

namespace formats::jpeg::bands {

// A table's codes for writing: each value's code and its length (0: not in the table).
struct WritingCodes {
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> length{};
    bool has(int value) const { return length[static_cast<std::size_t>(value)] != 0; }
};

// The canonical codes of a table as a DHT segment gives it; nullopt when its counts do
// not make a code (more codes of a length than the length holds, or values missing).
std::optional<WritingCodes> writingCodesOf(const HuffmanTable& table);

// One DC difference a block for `blocks` blocks, adding up to `target`, each of a
// category the table has (bit c of `categories` set for category c; category 0 is the
// difference 0). nullopt when none is found.
std::optional<std::vector<int>> spreadDcDifferences(int target, std::size_t blocks, std::uint32_t categories);

// The AC symbols that end a block whose AC coefficients do not matter: the end-of-block
// code, or when the table has none, the cheapest run of codes that reaches the 63rd
// coefficient. nullopt when the table can do neither.
std::optional<std::vector<std::uint8_t>> blockEndSymbols(const WritingCodes& ac);

// Writes the row: every block a DC difference and a block end, each component's
// differences adding up to its predictor (scan order, as EntropyLayout gives them).
// False, with the writer's state unspecified, when the tables cannot express it.
bool writeDummyRow(StuffedBitWriter& writer, const ScanHeader& header, const std::array<int, 4>& predictors);

}  // namespace formats::jpeg::bands
