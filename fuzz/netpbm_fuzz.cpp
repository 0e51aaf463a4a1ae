// Decodes bytes as a Netpbm file under the readers' pixel limit (fuzz/reader_fuzz_common.h);
// a picture that reads must be whole, have been told by its magic number, and have the
// size its header alone gives.
#include <cstdlib>

#include "formats/netpbm/netpbm_reader.h"
#include "fuzz/reader_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    platform::Raster picture;
    try {
        picture = formats::netpbm::decodeNetpbm(bytes, fuzz_reader::kMaxPixels);
    } catch (const platform::Error&) {
        return 0;  // a refusal with its message is an answer
    }
    volatile std::uint32_t sum = 0;
    for (int y = 0; y < picture.height(); ++y) sum = sum + picture.constScanLine(y)[picture.width() * 3 - 1];
    const auto declared = formats::netpbm::readNetpbmSize(bytes);
    if (!formats::netpbm::looksLikeNetpbm(bytes) || !declared || declared->width != std::uint64_t(picture.width()) ||
        declared->height != std::uint64_t(picture.height()))
        std::abort();
    return 0;
}
