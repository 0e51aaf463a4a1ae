#pragma once

// The plainest libjpeg decode loop with the program's decode settings, independent of
// the decoder under test: libjpeg's own memory source, one row per call, output copied
// into a vector. Used by the tests as the expected pixels and by the benchmark as the
// baseline.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "formats/jpeg/jpeg_error.h"

namespace jpeg_reference {

struct Decoded {
    int width = 0;
    int height = 0;
    int components = 0;                 // 3: red, green, blue; 1: gray-level indices
    std::vector<std::uint8_t> samples;  // rows of width x components bytes
    std::vector<std::uint8_t> grayMap;  // the quantizer's colour map (grayscale only)
    int errorCode = 0;                  // libjpeg's message code of a fatal error, or 0
};

inline void applyDecodeSettings(jpeg_decompress_struct& cinfo, bool twoPassQuantize = true) {
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    cinfo.quantize_colors = cinfo.out_color_space == JCS_GRAYSCALE ? TRUE : FALSE;
    cinfo.desired_number_of_colors = 236;
    cinfo.dither_mode = JDITHER_FS;
    cinfo.two_pass_quantize = twoPassQuantize ? TRUE : FALSE;
    cinfo.buffered_image = FALSE;
}

namespace detail {

// Lives on the heap, so nothing that libjpeg's jump leaves behind is a local of the
// frame that called setjmp.
struct State {
    jpeg_decompress_struct cinfo{};
    quorvex_jpeg_error error{};
    Decoded decoded;
};

}  // namespace detail

// Decodes with the settings; when forceRgb is set, every colour space is asked for RGB
// output (as the program asks of four-component pictures).
inline Decoded decode(const std::vector<std::uint8_t>& bytes, bool forceRgb = false, bool twoPassQuantize = true) {
    const auto state = std::make_unique<detail::State>();
    state->cinfo.err = quorvex_jpeg_error_init(&state->error);
    if (setjmp(state->error.landing)) {
        jpeg_destroy_decompress(&state->cinfo);
        state->decoded.errorCode = state->error.code;
        return state->decoded;
    }
    jpeg_decompress_struct& cinfo = state->cinfo;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (forceRgb) cinfo.out_color_space = JCS_RGB;
    applyDecodeSettings(cinfo, twoPassQuantize);
    jpeg_start_decompress(&cinfo);

    Decoded& out = state->decoded;
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.components = cinfo.output_components;
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.components);
    out.samples.resize(rowBytes * static_cast<std::size_t>(out.height));
    if (cinfo.quantize_colors) out.grayMap.assign(cinfo.colormap[0], cinfo.colormap[0] + cinfo.actual_number_of_colors);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.samples.data() + static_cast<std::size_t>(cinfo.output_scanline) * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return std::move(out);
}

}  // namespace jpeg_reference
