// Enhanced metafiles: opened and played. Mutated files rarely keep the header's total
// size right, so it is set to what the input holds, letting the records be reached.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/metafile_fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    metafile_fuzz::startGui();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size > 100 && size % 2 == 0) {
        const std::uint32_t total = static_cast<std::uint32_t>(size);
        for (int i = 0; i < 4; ++i) bytes[48 + i] = static_cast<std::uint8_t>(total >> (8 * i));
    }
    metafile_fuzz::openAndPlay(std::move(bytes));
    return 0;
}
