// Decodes bytes as a TIFF file (fuzz/reader_fuzz_common.h).
#include "formats/tiff/tiff_reader.h"
#include "fuzz/reader_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_reader::readBytes(formats::tiff::decodeTiff, data, size);
}
