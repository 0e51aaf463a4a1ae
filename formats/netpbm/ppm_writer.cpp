#include "formats/netpbm/ppm_writer.h"

#include <cstring>
#include <string>

namespace formats::netpbm {

std::vector<std::uint8_t> encodePpm(const platform::Raster& picture) {
    const std::string header = "P6\n" + std::to_string(picture.width()) + " " + std::to_string(picture.height()) + "\n255\n";
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width()) * 3;
    std::vector<std::uint8_t> bytes(header.size() + rowBytes * static_cast<std::size_t>(picture.height()));
    std::memcpy(bytes.data(), header.data(), header.size());
    std::uint8_t* out = bytes.data() + header.size();
    for (int y = 0; y < picture.height(); ++y, out += rowBytes) picture.readRowRgb(y, 0, picture.width(), out);
    return bytes;
}

}  // namespace formats::netpbm
