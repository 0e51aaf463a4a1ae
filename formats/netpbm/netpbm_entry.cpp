#include "formats/netpbm/netpbm_entry.h"

#include <array>

#include "formats/netpbm/netpbm_reader.h"
#include "formats/netpbm/ppm_writer.h"

namespace formats::netpbm {
namespace {

constexpr std::array kExtensions{Extension{"pbm", ""}, Extension{"pgm", ""}, Extension{"ppm", ""}, Extension{"pnm", ""},
                                 Extension{"pam", ""}};
constexpr std::array<std::string_view, 1> kWrittenAs{"ppm"};

// The raster is decoded a few thousand pixels at a time straight into the 24-bit picture.
constexpr Reader kReader{
    looksLikeNetpbm, readNetpbmSize, PictureKind::Raster, [](Bytes bytes) { return decodeNetpbm(bytes); }, {3, 0, true}};
const Writer kWriter{kWrittenAs, [](const platform::Raster& picture, int, const ByteSink& sink) { sink(encodePpm(picture)); },
                     [](const RowSource& rows, int, const ByteSink& sink) { encodePpm(rows, sink); }, ppmRowsMemory};

}  // namespace

const FormatEntry kNetpbmEntry{"Netpbm", kExtensions, false, &kReader, &kWriter};

}  // namespace formats::netpbm
