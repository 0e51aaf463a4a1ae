#pragma once

// Small JPEG files made by libjpeg in the test, of the kinds a camera or an editor writes:
// any sampling, quality, optimized tables, restart markers, progressive, grayscale.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace bands_test {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// A photo-like picture: smooth shapes, edges and noise, so every category of DC
// difference and long runs of AC codes turn up.
inline Rgb photoLike(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const int noise = static_cast<int>(h & 63) - 32;
    const auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    const int edge = ((x / 23 + y / 17) % 3) * 60;
    return {clamp(x * 255 / 97 % 256 + noise / 2), clamp(edge + noise), clamp((x + y) % 200 + noise / 4 + (y * 5 % 40))};
}

struct Recipe {
    std::string name;
    int width = 64;
    int height = 64;
    int lumaHorizontal = 1;  // the luminance's sampling factors; the chroma's are 1 x 1
    int lumaVertical = 1;
    int quality = 90;
    bool optimize = false;
    bool gray = false;
    bool progressive = false;
    int restartRows = 0;  // a restart marker every this many MCU rows
    int restartMcus = 0;  // or every this many MCUs
    std::function<Rgb(int, int)> pixel = photoLike;
};

namespace detail {
inline void failHard(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    std::fprintf(stderr, "test JPEG encoding failed: %s\n", text);
    std::abort();
}
}  // namespace detail

inline std::vector<std::uint8_t> makeJpeg(const Recipe& recipe) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    error.error_exit = detail::failHard;
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(recipe.width);
    cinfo.image_height = static_cast<JDIMENSION>(recipe.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (recipe.gray) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&cinfo, recipe.quality, TRUE);
    cinfo.comp_info[0].h_samp_factor = recipe.lumaHorizontal;
    cinfo.comp_info[0].v_samp_factor = recipe.lumaVertical;
    for (int c = 1; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    cinfo.optimize_coding = recipe.optimize ? TRUE : FALSE;
    cinfo.restart_in_rows = recipe.restartRows;
    cinfo.restart_interval = static_cast<unsigned>(recipe.restartMcus);
    if (recipe.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(recipe.width) * 3);
    for (int y = 0; y < recipe.height; ++y) {
        for (int x = 0; x < recipe.width; ++x) {
            const Rgb p = recipe.pixel(x, y);
            row[3 * static_cast<std::size_t>(x)] = p.r;
            row[3 * static_cast<std::size_t>(x) + 1] = p.g;
            row[3 * static_cast<std::size_t>(x) + 2] = p.b;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

}  // namespace bands_test
