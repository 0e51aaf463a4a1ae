#include "formats/bmp/bmp_reader.h"

// A BMP file is a 14-byte file header ("BM", the file size, which nobody trusts and this
// reader ignores, two reserved words and the offset of the pixel data) followed by a DIB
// (dib_decoder.h): information header, masks, colour table and, at the offset, the pixel
// data. An offset of 0 means right after the colour table; the table and masks must be in
// the file, the pixel data need not be, and a file cut short is read as far as it goes.

#include <optional>
#include <vector>

#include "formats/bmp/bmp_format.h"
#include "formats/bmp/dib_decoder.h"
#include "platform/byte_order.h"
#include "platform/error.h"
#include "platform/file_io.h"

namespace formats::bmp {

using platform::Raster;

namespace {

// A file's pixels cost only the pages its data touches (the raster is mapped lazily and
// zero-filled), so none need to be earned: the file is read as far as it goes.
constexpr DibRules kFileRules{};

}  // namespace

Raster decodeBmp(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return Raster();
    if (bytes.size() < kFileHeaderSize) throw platform::Error(kStreamReadError);
    if (bytes[kFileTypeOffset] != 'B' || bytes[kFileTypeOffset + 1] != 'M') throw platform::Error(kNotValid);
    const std::uint32_t dataOffset = platform::loadLe32(&bytes[kDataOffsetOffset]);
    // An offset inside the file header lies inside the information header too: refused.
    std::optional<std::uint64_t> bitsOffset;
    if (dataOffset != 0) bitsOffset = dataOffset < kInfoHeaderStart ? 0 : dataOffset - kInfoHeaderStart;
    return rasterOrThrow(decodeDib(DibBytes::run(bytes.subspan(kInfoHeaderStart), bitsOffset), kFileRules));
}

Raster readBmpFile(const std::string& name) {
    const std::vector<std::uint8_t> bytes = platform::readWholeFile(name);
    return decodeBmp(bytes);
}

}  // namespace formats::bmp
