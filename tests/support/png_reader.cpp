/*
 * Decodes a PNG file with libpng into four bytes a pixel, so that tests can compare pictures.
 * readPng owns the open file and turns each failure into an exception, while decode talks to
 * libpng and reports failure only by its return value. The image passes from one to the other by
 * reference, and its contents count only when decode returns true.
 */
#include "tests/support/png_reader.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace test_support {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Everything between setjmp and the end lives in plain C state: libpng leaves by longjmp.
bool decode(std::FILE* file, PngImage& image) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // Without an error handler of our own, libpng jumps back here on an error and setjmp then
    // returns non-zero, so one branch cleans up for both cases.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_PACKING | PNG_TRANSFORM_GRAY_TO_RGB,
                 nullptr);
    const int channels = png_get_channels(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    // Filling with 255 first gives three-channel pictures their opaque alpha, as the copy below
    // then leaves the fourth byte alone.
    image.rgba.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4, 255);
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Input steps by channels, output by four: with three channels, x = 2 reads from byte
            // 6 and writes from byte 8 of the row.
            const png_bytep in = rows[y] + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
            std::uint8_t* out =
                image.rgba.data() +
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 4;
            for (int c = 0; c < channels && c < 4; ++c) out[c] = in[c];
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return channels == 3 || channels == 4;
}

}  // namespace

PngImage readPng(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw std::runtime_error("cannot open " + path.string());
    PngImage image;
    if (!decode(file.get(), image)) throw std::runtime_error("cannot decode PNG " + path.string());
    return image;
}

}  // namespace test_support
