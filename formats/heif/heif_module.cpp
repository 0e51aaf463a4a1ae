#include "formats/heif/heif_module.h"

#include "platform/loadable_module.h"

namespace formats::heif {
namespace {

constexpr platform::ModuleInfo kModule{"HEIF", "quorvex-heif.so", QUORVEX_HEIF_MODULE_SYMBOL, kHeifModuleVersion};

}  // namespace

std::string heifModulePath() { return platform::modulePath(kModule); }

const HeifModuleTable& heifModule() {
    // A failed load throws out of the initialisation, so the next use tries again.
    static const HeifModuleTable& table = platform::loadModule<HeifModuleTable>(kModule);
    return table;
}

}  // namespace formats::heif
