/*
 * Turns the header facts read through libjpeg into a ScanHeader, accepting only baseline-style
 * scans: Huffman-coded, 8-bit, not progressive, with all frame components in one scan. A separate
 * walk over the markers must agree with libjpeg on where the data starts and on the height before
 * anything is filled in. Whatever falls outside these bounds gives nullopt, so a returned header
 * has usable sampling factors and table numbers. The MCU sizes and counts are derived from the
 * stored components on each call.
 */
#include <algorithm>

#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/marker_walk.h"
#include "formats/jpeg/bands/scan_header_libjpeg.h"

namespace formats::jpeg::bands {
namespace {

// libjpeg's own limit on the blocks of one MCU (checked only when decoding starts).
constexpr int kMaxBlocksInMcu = 10;

int largestHorizontal(const ScanHeader& header) {
    int largest = 1;
    for (const ScanComponent& component : header.components) largest = std::max(largest, component.horizontal);
    return largest;
}

int largestVertical(const ScanHeader& header) {
    int largest = 1;
    for (const ScanComponent& component : header.components) largest = std::max(largest, component.vertical);
    return largest;
}

// Rounds up, so a partly covered MCU at the right or bottom edge counts: width 17 with 16-pixel
// MCUs gives (17 + 15) / 16 = 2.
int ceilDivide(int value, int divisor) { return divisor <= 0 ? 0 : (value + divisor - 1) / divisor; }

std::optional<HuffmanTable> tableOf(const quorvex_scan_table& table) {
    if (!table.present) return std::nullopt;
    HuffmanTable result;
    std::copy(std::begin(table.counts), std::end(table.counts), result.counts.begin());
    result.values.assign(table.values, table.values + table.valueCount);
    return result;
}

}  // namespace

// With a single component the MCU is one 8x8 block whatever its sampling factors say, so they must
// not scale the size.
int ScanHeader::mcuWidth() const { return components.size() == 1 ? 8 : 8 * largestHorizontal(*this); }
int ScanHeader::mcuHeight() const { return components.size() == 1 ? 8 : 8 * largestVertical(*this); }
int ScanHeader::mcusPerRow() const { return ceilDivide(width, mcuWidth()); }
int ScanHeader::mcuRows() const { return ceilDivide(height, mcuHeight()); }

std::optional<ScanHeader> readScanHeader(std::span<const std::uint8_t> file) {
    quorvex_scan_facts facts;
    if (!quorvex_read_scan_facts(file.data(), file.size(), &facts)) return std::nullopt;
    if (facts.progressive || facts.arithmetic || facts.precision != 8) return std::nullopt;
    if (facts.scanComponents != facts.frameComponents || facts.scanComponents < 1 || facts.scanComponents > 4)
        return std::nullopt;
    if (facts.width == 0 || facts.height == 0 || facts.width > 65535 || facts.height > 65535) return std::nullopt;

    const std::optional<HeaderMarkers> markers = walkHeaderMarkers(file);
    if (!markers || markers->dataStart != facts.dataStart) return std::nullopt;
    // The height is stored high byte first: 0x04 0x38 gives 1080. Matching it against libjpeg's
    // value confirms that frameHeightAt points at the field in use.
    const unsigned heightField = static_cast<unsigned>(file[markers->frameHeightAt]) << 8 | file[markers->frameHeightAt + 1];
    if (heightField != facts.height) return std::nullopt;

    ScanHeader header;
    header.width = static_cast<int>(facts.width);
    header.height = static_cast<int>(facts.height);
    header.restartInterval = static_cast<int>(facts.restartInterval);
    header.dataStart = markers->dataStart;
    header.frameHeightAt = markers->frameHeightAt;
    int blocks = 0;
    for (int i = 0; i < facts.scanComponents; ++i) {
        const quorvex_scan_component& component = facts.components[i];
        if (component.horizontal < 1 || component.horizontal > 4 || component.vertical < 1 || component.vertical > 4)
            return std::nullopt;
        // The table numbers index four-entry arrays on the next line, so their range has to be
        // checked first.
        if (component.dcTable < 0 || component.dcTable > 3 || component.acTable < 0 || component.acTable > 3) return std::nullopt;
        if (!facts.dcTables[component.dcTable].present || !facts.acTables[component.acTable].present) return std::nullopt;
        blocks += component.horizontal * component.vertical;
        header.components.push_back({component.horizontal, component.vertical, component.dcTable, component.acTable});
    }
    // A 2x2 component with two 1x1 ones makes 4 + 1 + 1 = 6 blocks. A lone component is exempt
    // because its MCU is always one block.
    if (header.components.size() > 1 && blocks > kMaxBlocksInMcu) return std::nullopt;
    for (int slot = 0; slot < 4; ++slot) {
        header.dcTables[slot] = tableOf(facts.dcTables[slot]);
        header.acTables[slot] = tableOf(facts.acTables[slot]);
    }
    return header;
}

}  // namespace formats::jpeg::bands
