#include "formats/netpbm/netpbm_entry.h"

#include <array>

#include "formats/netpbm/ppm_writer.h"

namespace formats::netpbm {
namespace {

constexpr std::array<std::string_view, 1> kWrittenAs{"ppm"};
const Writer kWriter{kWrittenAs, [](const platform::Raster& picture, int, const ByteSink& sink) { sink(encodePpm(picture)); }};

}  // namespace

const FormatEntry kNetpbmEntry{"Netpbm", {}, false, nullptr, &kWriter};

}  // namespace formats::netpbm
