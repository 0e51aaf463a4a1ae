#include "formats/heif/libheif/heif_reader.h"

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "formats/heif/libheif/heif_canvas.h"
#include "platform/error.h"

namespace formats::heif {
namespace {

// What libheif holds while it decodes, a pixel: the decoder's planes and its own copy
// (up to 16-bit 4:4:4 with alpha, 8 bytes), and the converted 8-bit picture (4 bytes).
constexpr std::uint64_t kLibraryBytesPerPixel = 12;

[[noreturn]] void throwNotValid(const std::string& why) { throw platform::Error(rgba::notValid("HEIF", why)); }

void check(const heif_error& error) {
    if (error.code != heif_error_Ok) throwNotValid(error.message != nullptr ? error.message : "unknown error");
}

struct FreeContext {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct FreeHandle {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct FreeImage {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct FreeOptions {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// The file's boxes read, and its primary picture's handle.
struct Primary {
    std::unique_ptr<heif_context, FreeContext> context;
    std::unique_ptr<heif_image_handle, FreeHandle> handle;
};

Primary openPrimary(std::span<const std::uint8_t> bytes) {
    Primary primary{std::unique_ptr<heif_context, FreeContext>(heif_context_alloc()), nullptr};
    if (!primary.context) throw std::bad_alloc();
    check(heif_context_read_from_memory_without_copy(primary.context.get(), bytes.data(), bytes.size(), nullptr));
    heif_image_handle* handle = nullptr;
    check(heif_context_get_primary_image_handle(primary.context.get(), &handle));
    primary.handle.reset(handle);
    return primary;
}

// A side as libheif gives it (negative for none), and the sides of a picture.
std::uint64_t side(int value) { return static_cast<std::uint64_t>(std::max(value, 0)); }

struct Sides {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// HEVC codes whole coding blocks of up to 64 pixels a side (and the picture within them
// is cut out after decoding); AV1 sizes are exact.
constexpr std::uint64_t kLargestCodingBlock = 64;

std::uint64_t codedSide(std::uint64_t stored) {
    return (std::min<std::uint64_t>(stored, INT_MAX - kLargestCodingBlock) + kLargestCodingBlock - 1) &
           ~(kLargestCodingBlock - 1);
}

// The sides a grid's tiles cover: the stored picture's, or more where its tiles overhang
// the canvas, as long as they are laid out to cover it (every column and row of tiles
// reaching into the canvas).
Sides withTiles(Sides stored, const CanvasSize& canvas, const std::optional<GridTiles>& grid) {
    if (!grid) return stored;
    const auto covers = [](std::uint64_t count, std::uint64_t tile, std::uint64_t side) {
        return count * tile >= side && (count - 1) * tile < side;
    };
    if (!covers(grid->columns, grid->tile.width, canvas.width) || !covers(grid->rows, grid->tile.height, canvas.height))
        return stored;
    return {std::max(stored.width, grid->tile.width), std::max(stored.height, grid->tile.height)};
}

// Whether the decoded picture is the one the file declares: the shown size (its sides
// swapped by a quarter turn, which libheif may count after the crop), or, for a crop that
// reaches past the stored picture, which libheif holds to the picture, no more than the
// stored picture in either direction.
bool fits(Sides decoded, Sides shown, Sides stored) {
    const auto is = [](Sides a, Sides b) {
        return (a.width == b.width && a.height == b.height) || (a.width == b.height && a.height == b.width);
    };
    if (is(decoded, shown)) return true;
    const bool cropped = !is(shown, stored);
    const auto within = [](Sides a, Sides b) { return a.width <= b.width && a.height <= b.height; };
    return cropped && (within(decoded, stored) || within({decoded.height, decoded.width}, stored));
}

}  // namespace

rgba::DeclaredSize readHeifSize(std::span<const std::uint8_t> bytes) {
    const Primary primary = openPrimary(bytes);
    return {side(heif_image_handle_get_width(primary.handle.get())), side(heif_image_handle_get_height(primary.handle.get()))};
}

platform::Raster decodeHeif(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    const Primary primary = openPrimary(bytes);
    const std::unique_ptr<heif_image_handle, FreeHandle>& handle = primary.handle;

    // The sizes the file declares, checked and paid for before anything is decoded: the
    // picture as shown (its crop, rotation and mirror applied), and as stored before them.
    const Sides shown{side(heif_image_handle_get_width(handle.get())), side(heif_image_handle_get_height(handle.get()))};
    Sides stored{side(heif_image_handle_get_ispe_width(handle.get())), side(heif_image_handle_get_ispe_height(handle.get()))};
    if (stored.width == 0 || stored.height == 0) stored = shown;
    platform::Raster raster = rgba::newRgbRaster("HEIF", shown.width, shown.height, maxPixels);
    // A grid or overlay composes a canvas of its own size, which libheif allocates as
    // it stands: it may not be larger than the stored picture declared and paid for.
    const std::optional<CanvasSize> canvas = derivedCanvasSize(bytes);
    if (canvas && canvas->width * canvas->height > stored.width * stored.height)
        throwNotValid("its tiles compose " + std::to_string(canvas->width) + " x " + std::to_string(canvas->height) +
                      " pixels, more than the picture's " + std::to_string(stored.width) + " x " + std::to_string(stored.height));
    // A codec codes whole blocks, and a grid decodes whole tiles, which may overhang its
    // canvas; so a picture is decoded a little larger than it is stored. libheif's side
    // limit allows that much, and keeps any canvas within it where the boxes cannot be read.
    const Sides decodedWhole = canvas ? withTiles(stored, *canvas, gridTiles(bytes)) : stored;
    const Sides coded{codedSide(decodedWhole.width), codedSide(decodedWhole.height)};
    // (libheif refuses some sides as large as the limit, others only larger.)
    heif_context_set_maximum_image_size_limit(
        primary.context.get(), static_cast<int>(std::min<std::uint64_t>(std::max(coded.width, coded.height) + 1, INT_MAX)));
    const std::uint64_t codedPixels = coded.width * coded.height;
    const auto working = rgba::reserveLibraryMemory(
        codedPixels > UINT64_MAX / kLibraryBytesPerPixel ? UINT64_MAX : codedPixels * kLibraryBytesPerPixel);

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, FreeOptions> options(heif_decoding_options_alloc());
    if (!options) throw std::bad_alloc();
    options->convert_hdr_to_8bit = 1;
    heif_image* decodedImage = nullptr;
    check(heif_decode_image(handle.get(), &decodedImage, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()));
    const std::unique_ptr<heif_image, FreeImage> decoded(decodedImage);

    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_primary_width(decoded.get());
    const int height = heif_image_get_primary_height(decoded.get());
    if (plane == nullptr || stride <= 0) throwNotValid("the decoded picture has no pixels");
    const Sides got{side(width), side(height)};
    if (!fits(got, shown, stored)) throwNotValid("the decoded picture has another size");
    if (got.width != shown.width || got.height != shown.height)
        raster = rgba::newRgbRaster("HEIF", got.width, got.height, maxPixels);
    const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    const auto count = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        if (!alpha)
            std::memcpy(raster.scanLine(y), row, count * 3);
        else if (premultiplied)
            rgba::premultipliedOverWhite(row, count, raster.scanLine(y));
        else
            rgba::overWhite(row, count, raster.scanLine(y));
    }
    return raster;
}

}  // namespace formats::heif
