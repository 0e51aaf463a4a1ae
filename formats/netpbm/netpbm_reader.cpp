/*
 * Reading takes two steps over the same bytes: the header is parsed first, then the samples are
 * decoded into a raster of the size it gave. The size query stops after the header, so it needs no
 * pixel memory.
 */
#include "formats/netpbm/netpbm_reader.h"

#include "formats/netpbm/netpbm_header.h"
#include "formats/netpbm/netpbm_raster.h"
#include "platform/error.h"

namespace formats::netpbm {

bool looksLikeNetpbm(std::span<const std::uint8_t> bytes) { return bytes.size() > 2 && magicOf(bytes).has_value(); }

std::optional<rgba::DeclaredSize> readNetpbmSize(std::span<const std::uint8_t> bytes) {
    const HeaderReading reading = readHeader(bytes);
    if (!reading.header) return std::nullopt;
    return rgba::DeclaredSize{reading.header->width, reading.header->height};
}

platform::Raster decodeNetpbm(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    const std::string kind = kindName(bytes);
    const HeaderReading reading = readHeader(bytes);
    if (!reading.header) throw platform::Error(rgba::notValid(kind, reading.why));
    // A picture over maxPixels fails here, before a sample is decoded.
    platform::Raster raster = rgba::newRgbRaster(kind, reading.header->width, reading.header->height, maxPixels);
    decodeRaster(*reading.header, bytes, kind, raster);
    return raster;
}

}  // namespace formats::netpbm
