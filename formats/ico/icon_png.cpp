#include <png.h>

#include <vector>

#include "platform/error.h"
#include "formats/ico/icon_decoders.h"

namespace formats::ico {

using platform::Error;

namespace {

// libpng's simplified reader keeps its own error handling (no longjmp through our frames);
// this frees what it holds on every path.
class PngImageReader {
public:
    PngImageReader() { image_.version = PNG_IMAGE_VERSION; }
    ~PngImageReader() { png_image_free(&image_); }
    PngImageReader(const PngImageReader&) = delete;
    PngImageReader& operator=(const PngImageReader&) = delete;

    png_image& image() { return image_; }

private:
    png_image image_{};
};

}  // namespace

IconImage decodeIconPng(std::span<const std::uint8_t> png, int entryWidth, int entryHeight) {
    PngImageReader reader;
    png_image& header = reader.image();
    if (png_image_begin_read_from_memory(&header, png.data(), png.size()) == 0) throw Error(kIconImageNotValid);
    // The size is checked before anything is decoded: the stream compresses, so only the
    // entry's own (at most 256 x 256) bounds what it may make us allocate.
    if (header.width != static_cast<png_uint_32>(entryWidth) || header.height != static_cast<png_uint_32>(entryHeight))
        throw Error(kIconImageNotValid);

    header.format = PNG_FORMAT_RGBA;
    const auto width = static_cast<std::size_t>(entryWidth);
    const auto height = static_cast<std::size_t>(entryHeight);
    std::vector<std::uint8_t> rgba(width * height * 4);
    if (png_image_finish_read(&header, nullptr, rgba.data(), 0, nullptr) == 0) throw Error(kIconImageNotValid);

    IconImage image;
    image.width = entryWidth;
    image.height = entryHeight;
    image.blend = IconImage::Blend::Alpha;
    image.color.resize(width * height * 3);
    image.mask.resize(width * height);
    for (std::size_t i = 0; i < width * height; ++i) {
        image.color[3 * i] = rgba[4 * i];
        image.color[3 * i + 1] = rgba[4 * i + 1];
        image.color[3 * i + 2] = rgba[4 * i + 2];
        image.mask[i] = rgba[4 * i + 3];
    }
    return image;
}

}  // namespace formats::ico
