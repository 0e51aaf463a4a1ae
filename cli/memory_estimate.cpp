#include "cli/memory_estimate.h"

#include <algorithm>
#include <limits>

namespace cli {
namespace {

using picture_io::BatchKind;
using picture_io::GraphicKind;

struct PixelCost {
    std::uint64_t kept;      // bytes a pixel of the source as held
    std::uint64_t decoding;  // bytes a pixel its library holds while decoding
    bool sharesWork;         // the work raster shares the source's pixels
};

PixelCost costOf(const picture_io::AnyKind& kind) {
    if (const auto* batch = std::get_if<BatchKind>(&kind)) {
        switch (*batch) {
        case BatchKind::Png: return {3, 4, true};   // an interlaced file with alpha keeps 32-bit rows
        case BatchKind::Webp: return {3, 8, true};  // 32-bit rows for alpha, libwebp's own for lossless
        case BatchKind::Tiff: return {3, 4, true};  // the RGBA picture; strips are bounded apart
        case BatchKind::Gif: return {3, 0, true};
        case BatchKind::Heif: return {3, 12, true};
        }
    }
    switch (std::get<GraphicKind>(kind)) {
    case GraphicKind::Bitmap: return {4, 0, false};
    case GraphicKind::JpegImage: return {3, 6, false};  // a progressive file's coefficients
    case GraphicKind::Icon: return {4, 4, false};
    case GraphicKind::Metafile: return {0, 4, false};  // the player's images
    }
    return {4, 12, false};
}

// Saturating arithmetic: a declared size may be absurd, and its estimate must stay huge, not wrap.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}
std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::uint64_t estimatePeakBytes(const picture_io::AnyKind& kind, std::uint64_t fileBytes,
                                const std::optional<formats::rgba::DeclaredSize>& size, const mosaic::MosaicSettings& settings) {
    if (!size) return times(fileBytes, 2);
    const PixelCost cost = costOf(kind);
    const std::uint64_t pixels = times(size->width, size->height);
    const auto scale = static_cast<std::uint64_t>(settings.finalScale);
    const std::uint64_t result = times(times(pixels, scale * scale), 3);
    const auto block = static_cast<std::uint64_t>(std::max(settings.blockSize(), 1));
    const std::uint64_t cells = times(size->width / block + 1, size->height / block + 1);
    std::uint64_t total = fileBytes;
    total = plus(total, times(pixels, cost.kept + cost.decoding + (cost.sharesWork ? 0 : 3)));
    total = plus(total, times(result, 2));
    return plus(total, cells);
}

}  // namespace cli
