// Enhanced metafiles: opened and played. Mutated files rarely keep the header's total
// size right, so it is set to what the input holds, letting the records be reached. The
// EMF+ records are also played on their own, whichever records the file's own choice
// would draw.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/metafile/emf_plus_player.h"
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
    {
        QImage image(48, 40, QImage::Format_RGB888);
        formats::metafile::PlaySetup setup;
        setup.referencePixels = {1000, 1000};
        setup.referenceMillimetres = {100, 100};
        setup.deviceToTarget = QTransform::fromScale(0.05, 0.04);
        formats::metafile::PlusRecordReader records(bytes);
        formats::metafile::playPlusRecords(records, image, setup);
    }
    metafile_fuzz::openAndPlay(std::move(bytes));
    return 0;
}
