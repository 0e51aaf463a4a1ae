#include "formats/heif/heif_module.h"

#include "platform/loadable_module.h"
#include "platform/pixel_buffer.h"

namespace formats::heif {
namespace {

constexpr platform::ModuleInfo kModule{"HEIF", "quorvex-heif.so", QUORVEX_HEIF_MODULE_SYMBOL, kHeifModuleVersion};

const HeifModuleTable& loadModule() {
    const HeifModuleTable& table = platform::loadModule<HeifModuleTable>(kModule);
    table.countPixelBuffersIn(platform::pixelBufferBytes());
    return table;
}

}  // namespace

std::string heifModulePath() { return platform::modulePath(kModule); }

const HeifModuleTable& heifModule() {
    // A failed load throws out of the initialisation, so the next use tries again.
    static const HeifModuleTable& table = loadModule();
    return table;
}

}  // namespace formats::heif
