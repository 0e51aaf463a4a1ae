#include "formats/heif/heif_signature.h"

#include <array>
#include <cstring>
#include <string_view>

namespace formats::heif {

bool looksLikeHeif(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return false;
    const std::string_view brand(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
    static constexpr std::array<std::string_view, 10> kBrands = {"heic", "heix", "hevc", "hevx", "heim",
                                                                 "heis", "mif1", "msf1", "avif", "avis"};
    for (const std::string_view known : kBrands)
        if (brand == known) return true;
    return false;
}

}  // namespace formats::heif
