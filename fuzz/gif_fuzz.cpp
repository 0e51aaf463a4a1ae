// Decodes bytes as a GIF file (fuzz/reader_fuzz_common.h).
#include "formats/gif/gif_reader.h"
#include "fuzz/reader_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_reader::readBytes(formats::gif::decodeGif, data, size);
}
