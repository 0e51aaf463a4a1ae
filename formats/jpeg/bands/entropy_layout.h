#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// A baseline JPEG's entropy-coded data cut at its MCU rows, so that bands of rows can be
// decoded at once on several threads: where each MCU row begins and what the decoder
// carries into it (the DC predictors). Found by walking the Huffman codes on several
// threads at once, each from a guessed start, until the walks agree.

namespace formats::jpeg::bands {

// A Huffman table as a DHT segment gives it: counts[n] codes of n bits (n = 1..16;
// counts[0] unused) for the values in order.
struct HuffmanTable {
    std::array<std::uint8_t, 17> counts{};
    std::vector<std::uint8_t> values;
};

// A component of the scan, in scan order: its sampling factors and its tables' slots.
struct ScanComponent {
    int horizontal = 1;
    int vertical = 1;
    int dcTable = 0;
    int acTable = 0;
};

// What walking the data needs of the header, and where the header's parts are in the file.
struct ScanHeader {
    int width = 0;
    int height = 0;
    std::vector<ScanComponent> components;  // 1 to 4; every component of the frame, one scan
    std::array<std::optional<HuffmanTable>, 4> dcTables;
    std::array<std::optional<HuffmanTable>, 4> acTables;
    int restartInterval = 0;        // MCUs between restart markers, 0 for none
    std::size_t dataStart = 0;      // offset of the first byte after the SOS segment
    std::size_t frameHeightAt = 0;  // offset of the frame header's 2-byte height field

    // One MCU: the largest sampling factors times 8 pixels (8 x 8 for a single component).
    int mcuWidth() const;
    int mcuHeight() const;
    int mcusPerRow() const;
    int mcuRows() const;
};

// A bit of the entropy-coded data: the file offset of the byte that holds it, and how
// many of that byte's bits (from the top) come before it. Stuffed zero bytes (0xFF 0x00)
// are never pointed at.
struct BitPosition {
    std::size_t byte = 0;
    int bit = 0;  // 0..7
    friend bool operator==(const BitPosition&, const BitPosition&) = default;
};

// The decoder's state at the start of an MCU row.
struct McuRowStart {
    BitPosition position;               // the first bit of the row's first MCU
    std::array<int, 4> dcPredictors{};  // each scan component's last DC value before it (0 at the start
                                        // and after a restart marker)
    friend bool operator==(const McuRowStart&, const McuRowStart&) = default;
};

struct EntropyLayout {
    std::vector<McuRowStart> rows;  // one per MCU row; rows[0] at dataStart with predictors 0
    BitPosition end;                // just after the last MCU's last bit
    std::size_t endMarker = 0;      // offset of the EOI marker after it (only 1-bits of padding between)
    friend bool operator==(const EntropyLayout&, const EntropyLayout&) = default;
};

// Reads the header of a single-scan, 8-bit, Huffman-coded sequential (baseline or
// extended) JPEG through libjpeg. nullopt for anything else (progressive, arithmetic
// coding, 12-bit, several scans, a header libjpeg refuses, ...).
std::optional<ScanHeader> readScanHeader(std::span<const std::uint8_t> file);

// Walks the entropy-coded data on up to `threads` threads. nullopt when the data is not
// clean: an invalid code, a block past 64 coefficients, a marker or the file's end before
// the last MCU, anything but 1-bits of padding and then EOI after it (the caller then
// decodes the usual way, as for every nullopt). With restart markers (restartInterval != 0)
// each interval's bits must end the same way before RSTn (n its number modulo 8), and a row
// that begins an interval begins at the byte after that marker.
std::optional<EntropyLayout> scanEntropy(std::span<const std::uint8_t> file, const ScanHeader& header, int threads);

}  // namespace formats::jpeg::bands
