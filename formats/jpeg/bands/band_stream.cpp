#include "formats/jpeg/bands/band_stream.h"

#include <cstring>
#include <numeric>

#include "formats/jpeg/bands/dummy_row.h"
#include "formats/jpeg/bands/stuffed_bit_writer.h"

namespace formats::jpeg::bands {
namespace {

// Copies the data bits [from, to) of the file, dropping the stuffed zero bytes on the way
// (the writer stuffs anew). False when the stretch is not plain data.
bool copyBits(std::span<const std::uint8_t> file, BitPosition from, BitPosition to, StuffedBitWriter& writer) {
    if (from.bit < 0 || from.bit > 7 || to.bit < 0 || to.bit > 7) return false;
    if (to.byte > file.size() || (to.bit > 0 && to.byte >= file.size())) return false;
    if (from.byte > to.byte || (from.byte == to.byte && from.bit > to.bit)) return false;
    std::size_t at = from.byte;
    int bit = from.bit;
    if (at < to.byte && bit > 0) {
        writer.put(file[at], 8 - bit);
        bit = 0;
        if (file[at] == 0xFF) {
            if (at + 1 >= file.size() || file[at + 1] != 0x00) return false;
            ++at;
        }
        ++at;
    }
    while (at < to.byte) {
        const std::uint8_t byte = file[at];
        writer.putByte(byte);
        if (byte == 0xFF) {
            if (at + 1 >= file.size() || file[at + 1] != 0x00) return false;
            ++at;
        }
        ++at;
    }
    // Stepping over a stuffed byte must land on the end, not past it.
    if (at != to.byte) return false;
    if (to.bit > bit) writer.put(static_cast<std::uint32_t>(file[at] >> (8 - to.bit)), to.bit - bit);
    return true;
}

// Copies the data bytes [from, to) as they are, but for the restart markers' numbers: the
// band's decoder counts its intervals from 0, the file from the scan's start, where the
// band's first interval is `interval`. False when the stretch does not fit the file.
bool copyRenumbered(std::span<const std::uint8_t> file, std::size_t from, std::size_t to, long long interval,
                    std::vector<std::uint8_t>& out) {
    if (from > to || to > file.size()) return false;
    const int shift = static_cast<int>(interval % 8);
    std::size_t at = from;
    while (at < to) {
        const void* found = std::memchr(file.data() + at, 0xFF, to - at);
        const std::size_t marker = found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - file.data()) : to;
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(marker));
        if (marker == to) break;
        out.push_back(0xFF);
        at = marker + 1;
        if (at < to && file[at] >= 0xD0 && file[at] <= 0xD7) {
            out.push_back(static_cast<std::uint8_t>(0xD0 + ((file[at] - 0xD0 - shift) & 7)));
            ++at;
        }
    }
    return true;
}

}  // namespace

std::optional<BandStream> makeBandStream(std::span<const std::uint8_t> file, const ScanHeader& header,
                                         const EntropyLayout& layout, int first, int last) {
    const int mcuRows = header.mcuRows();
    const int mcuHeight = header.mcuHeight();
    if (first < 0 || last <= first || last > mcuRows || layout.rows.size() != static_cast<std::size_t>(mcuRows))
        return std::nullopt;
    if (header.dataStart > file.size() || header.frameHeightAt + 2 > header.dataStart) return std::nullopt;

    const bool restarts = header.restartInterval != 0;
    if (restarts && first % restartRowStep(header) != 0) return std::nullopt;
    BandStream band;
    // After a restart marker the predictors are 0 and the data begins on a byte: no dummy row.
    band.leadingRows = first > 0 && !restarts ? mcuHeight : 0;
    const int bandRows = last == mcuRows ? header.height - first * mcuHeight : (last - first) * mcuHeight;
    band.height = band.leadingRows + bandRows;
    if (band.height > 0xFFFF) return std::nullopt;

    const McuRowStart& start = layout.rows[static_cast<std::size_t>(first)];
    const BitPosition end = last == mcuRows ? layout.end : layout.rows[static_cast<std::size_t>(last)].position;
    const std::size_t dataBytes = end.byte >= start.position.byte ? end.byte - start.position.byte : 0;
    // The header, the data with a little room for stuffing that moves, the dummy row and the end.
    band.bytes.reserve(header.dataStart + dataBytes + dataBytes / 64 + 4096);
    band.bytes.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header.dataStart));
    band.bytes[header.frameHeightAt] = static_cast<std::uint8_t>(band.height >> 8);
    band.bytes[header.frameHeightAt + 1] = static_cast<std::uint8_t>(band.height & 0xFF);

    if (restarts) {
        // The data's own bytes, cut after the byte that holds the band's last bit (the bits
        // after it in that byte are never read), to the file's padding at the picture's end.
        if (end.byte >= file.size()) return std::nullopt;
        std::size_t endByte = last == mcuRows ? layout.endMarker : end.byte;
        if (last < mcuRows && end.bit > 0) endByte = end.byte + 1 + (file[end.byte] == 0xFF ? 1 : 0);
        const long long interval = static_cast<long long>(first) * header.mcusPerRow() / header.restartInterval;
        if (start.position.bit != 0 || !copyRenumbered(file, start.position.byte, endByte, interval, band.bytes))
            return std::nullopt;
    } else {
        StuffedBitWriter writer(band.bytes);
        if (first > 0 && !writeDummyRow(writer, header, start.dcPredictors)) return std::nullopt;
        if (!copyBits(file, start.position, end, writer)) return std::nullopt;
        writer.padWithOnes();
    }
    band.bytes.push_back(0xFF);
    band.bytes.push_back(0xD9);
    return band;
}

int restartRowStep(const ScanHeader& header) {
    if (header.restartInterval <= 0) return 1;
    const long long rowMcus = header.mcusPerRow();
    const long long interval = header.restartInterval;
    return static_cast<int>(interval / std::gcd(interval, rowMcus));
}

}  // namespace formats::jpeg::bands
