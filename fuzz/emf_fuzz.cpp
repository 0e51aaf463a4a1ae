// Enhanced metafiles: opened and played. Mutated files rarely keep the header's total
// size right, so it is set to what the input holds, letting the records be reached.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/metafile_fuzz_common.h"
#include "platform/byte_order.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    metafile_fuzz::startGui();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size > 100 && size % 2 == 0) {
        platform::storeLe32(bytes.data() + 48, static_cast<std::uint32_t>(size));
    }
    metafile_fuzz::openAndPlay(std::move(bytes));
    return 0;
}
