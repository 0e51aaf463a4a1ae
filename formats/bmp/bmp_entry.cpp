/*
 * Gathers BMP's signature test, size probe, decoder and two writers into the single constant
 * kBmpEntry. The probe reads the header fields alone, without the checks that decoding makes, so a
 * size it reports does not mean the file will decode.
 */
#include "formats/bmp/bmp_entry.h"

#include <array>
#include <cstdlib>

#include "formats/bmp/bmp_format.h"
#include "formats/bmp/bmp_reader.h"
#include "formats/bmp/bmp_writer.h"
#include "platform/byte_order.h"

namespace formats::bmp {
namespace {

bool looksLikeBmp(Bytes bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

// The size from the information header alone: the OS/2 core header has 16-bit sides, the
// others 32-bit ones, the height negative for top-down rows.
std::optional<rgba::DeclaredSize> readBmpSize(Bytes bytes) {
    // Up to the end of the 32-bit height, 14 + 8 + 4 = 26 bytes; the core header's shorter fields
    // end before that.
    if (bytes.size() < kInfoHeaderStart + kInfoHeight + 4) return std::nullopt;
    const std::uint8_t* header = bytes.data() + kInfoHeaderStart;
    if (platform::loadLe32(header) == kCoreHeaderSize)
        return rgba::DeclaredSize{platform::loadLe16(header + kCoreWidth), platform::loadLe16(header + kCoreHeight)};
    const auto side = [](std::uint32_t stored) {
        // Widened to 64 bits before abs, since the lowest 32-bit value has no positive counterpart
        // there; a stored -480 gives 480.
        return static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(stored))));
    };
    return rgba::DeclaredSize{side(platform::loadLe32(header + kInfoWidth)), side(platform::loadLe32(header + kInfoHeight))};
}

constexpr std::array kExtensions{Extension{"bmp", "Bitmaps"}};
constexpr std::array<std::string_view, 1> kWrittenAs{"bmp"};

constexpr Reader kReader{
    looksLikeBmp, readBmpSize, PictureKind::Raster, [](Bytes bytes) { return decodeBmp(bytes); }, {4, 0, false}};
// The raster form hands the sink the whole file in one call, the row form many pieces.
const Writer kWriter{kWrittenAs, [](const platform::Raster& picture, int, const ByteSink& sink) { sink(encodeBmp24(picture)); },
                     [](const RowSource& rows, int, const ByteSink& sink) { encodeBmp24(rows, sink); }, bmpRowsMemory};

}  // namespace

const FormatEntry kBmpEntry{"BMP", kExtensions, true, &kReader, &kWriter};

}  // namespace formats::bmp
