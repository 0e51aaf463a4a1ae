// Decodes bytes as a HEIF (HEIC, AVIF) file (fuzz/reader_fuzz_common.h).
#include "formats/heif/libheif/heif_reader.h"
#include "fuzz/reader_fuzz_common.h"

// Debian 12's libdav1d keeps 40 bytes on one of its error paths for an AVIF it refuses
// (found by this target); that is the library's, not the reader's, so LeakSanitizer is
// told to let that one library be.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_reader::readBytes(formats::heif::decodeHeif, data, size);
}
