// Decodes bytes as a HEIF (HEIC, AVIF) file (fuzz/reader_fuzz_common.h).
#include "formats/heif/heif_reader.h"
#include "fuzz/reader_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_reader::readBytes(formats::heif::decodeHeif, data, size);
}
