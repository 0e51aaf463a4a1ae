// The loadable HEIF module's one exported function: the table of formats/heif/libheif.

#include "formats/heif/libheif/heif_module_table.h"
#include "formats/heif/libheif/heif_reader.h"
#include "platform/pixel_buffer.h"

namespace formats::heif {
namespace {

constexpr HeifModuleTable kTable{kHeifModuleVersion, platform::countPixelBuffersIn, readHeifSize, decodeHeif};

}  // namespace
}  // namespace formats::heif

extern "C" __attribute__((visibility("default"))) const formats::heif::HeifModuleTable* quorvex_heif_module_table() {
    return &formats::heif::kTable;
}
