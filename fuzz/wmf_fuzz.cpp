// Placeable Windows metafiles: opened and played. The checksum of a mutated placeable
// header is put right, so that the records behind it are reached.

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
    if (size >= 22 && size % 3 != 0) {
        std::uint16_t checksum = 0;
        for (std::size_t i = 0; i < 20; i += 2) checksum ^= static_cast<std::uint16_t>(platform::loadLe16(bytes.data() + i));
        platform::storeLe16(bytes.data() + 20, checksum);
    }
    metafile_fuzz::openAndPlay(std::move(bytes));
    return 0;
}
