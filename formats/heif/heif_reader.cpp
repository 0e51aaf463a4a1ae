/*
 * Recognises HEIF data by its first bytes, and reads the size or the pixels of its primary picture
 * through libheif. Both readers start with openPrimary, which owns the libheif objects and turns
 * library errors into exceptions. Decoding is ordered around memory: the raster is made from the
 * declared size, a composed canvas is compared with it, libheif's side limit is set and its
 * working memory reserved, and then the decode runs. The decoded rows are finally copied, or
 * blended over white, into the raster.
 */
#include "formats/heif/heif_reader.h"

#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/heif/heif_canvas.h"
#include "platform/error.h"

namespace formats::heif {
namespace {

// What libheif holds while it decodes, a pixel: the decoder's planes and its own copy
// (up to 16-bit 4:4:4 with alpha, 8 bytes), and the converted 8-bit picture (4 bytes).
constexpr std::uint64_t kLibraryBytesPerPixel = 12;

[[noreturn]] void throwNotValid(const std::string& why) { throw platform::Error(rgba::notValid("HEIF", why)); }

// Meant for each libheif call that returns a heif_error: results are used after it has let the
// call pass.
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
    // Members are destroyed in reverse order, so the handle is released before the context it came
    // from; keep the context first.
    std::unique_ptr<heif_context, FreeContext> context;
    std::unique_ptr<heif_image_handle, FreeHandle> handle;
};

Primary openPrimary(std::span<const std::uint8_t> bytes) {
    Primary primary{std::unique_ptr<heif_context, FreeContext>(heif_context_alloc()), nullptr};
    if (!primary.context) throw std::bad_alloc();
    // libheif keeps referring to these bytes, so the caller's buffer must outlive the returned
    // Primary.
    check(heif_context_read_from_memory_without_copy(primary.context.get(), bytes.data(), bytes.size(), nullptr));
    heif_image_handle* handle = nullptr;
    check(heif_context_get_primary_image_handle(primary.context.get(), &handle));
    // Ownership is taken once the call has succeeded; if check throws, the context is still freed
    // by its pointer.
    primary.handle.reset(handle);
    return primary;
}

}  // namespace

bool looksLikeHeif(std::span<const std::uint8_t> bytes) {
    // The box size takes bytes 0 to 3, "ftyp" 4 to 7 and the major brand 8 to 11, hence the 12.
    // The compatible brands that follow are not consulted.
    if (bytes.size() < 12 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return false;
    const std::string_view brand(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
    static constexpr std::array<std::string_view, 10> kBrands = {"heic", "heix", "hevc", "hevx", "heim",
                                                                 "heis", "mif1", "msf1", "avif", "avis"};
    for (const std::string_view known : kBrands)
        if (brand == known) return true;
    return false;
}

rgba::DeclaredSize readHeifSize(std::span<const std::uint8_t> bytes) {
    const Primary primary = openPrimary(bytes);
    // libheif gives sides as int; a negative one, cast directly, would become a huge unsigned
    // number, so it counts as 0.
    return {static_cast<std::uint64_t>(std::max(heif_image_handle_get_width(primary.handle.get()), 0)),
            static_cast<std::uint64_t>(std::max(heif_image_handle_get_height(primary.handle.get()), 0))};
}

platform::Raster decodeHeif(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    const Primary primary = openPrimary(bytes);
    const std::unique_ptr<heif_image_handle, FreeHandle>& handle = primary.handle;

    // The declared size, checked and paid for before anything is decoded.
    const auto declaredWidth = static_cast<std::uint64_t>(std::max(heif_image_handle_get_width(handle.get()), 0));
    const auto declaredHeight = static_cast<std::uint64_t>(std::max(heif_image_handle_get_height(handle.get()), 0));
    platform::Raster raster = rgba::newRgbRaster("HEIF", declaredWidth, declaredHeight, maxPixels);
    // A grid or overlay composes a canvas of its own size, which libheif allocates as
    // it stands: it may not be larger than the picture declared and paid for. libheif's
    // side limit keeps any canvas within the declared sides where the boxes cannot be read.
    if (const std::optional<CanvasSize> canvas = derivedCanvasSize(bytes);
        canvas && canvas->width * canvas->height > declaredWidth * declaredHeight)
        throwNotValid("its tiles compose " + std::to_string(canvas->width) + " x " + std::to_string(canvas->height) +
                      " pixels, more than the picture's " + std::to_string(declaredWidth) + " x " +
                      std::to_string(declaredHeight));
    const std::uint64_t longestSide = std::max(declaredWidth, declaredHeight);
    // The one limit serves both sides, so it comes from the longer: 4000 x 3000 sets 4001. The cap
    // at INT_MAX keeps the cast in range. It has to be set before heif_decode_image to affect the
    // decode.
    heif_context_set_maximum_image_size_limit(primary.context.get(),
                                              static_cast<int>(std::min<std::uint64_t>(longestSide + 1, INT_MAX)));
    // Held in a named local so that it lasts through the decode and the row copies. A 4000 x 3000
    // picture reserves 144,000,000 bytes.
    const auto working = rgba::reserveLibraryMemory(declaredWidth * declaredHeight * kLibraryBytesPerPixel);

    // Selects the decoded layout, 4 bytes a pixel with alpha and 3 without; the row loop must
    // branch on the same value.
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, FreeOptions> options(heif_decoding_options_alloc());
    if (!options) throw std::bad_alloc();
    // The row loop takes one byte a channel, so deeper samples have to be reduced here.
    options->convert_hdr_to_8bit = 1;
    heif_image* decodedImage = nullptr;
    check(heif_decode_image(handle.get(), &decodedImage, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()));
    const std::unique_ptr<heif_image, FreeImage> decoded(decodedImage);

    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_primary_width(decoded.get());
    const int height = heif_image_get_primary_height(decoded.get());
    // Requiring a positive stride also makes its cast to an unsigned type in the row loop valid.
    if (plane == nullptr || stride <= 0) throwNotValid("the decoded picture has no pixels");
    // A rotation by a quarter turn swaps the sides; the pixels stay as many.
    if (width != raster.width() || height != raster.height()) {
        // A declared 4000 x 3000 may arrive as 3000 x 4000 and gets a new raster of that shape;
        // any other difference is refused, since the rows would not fit the raster.
        if (width != raster.height() || height != raster.width()) throwNotValid("the decoded picture has another size");
        raster = rgba::newRgbRaster("HEIF", static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), maxPixels);
    }
    // Premultiplied colours already carry their alpha; blending them as plain ones would apply it
    // twice and darken translucent pixels.
    const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    const auto count = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by stride, which may exceed the pixels' own bytes, while the copy takes
        // just width pixels. Multiplying as size_t avoids int overflow on large pictures.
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
