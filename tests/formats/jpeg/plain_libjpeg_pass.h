#pragma once

// The plainest libjpeg encode with the program's settings (standard tables, float DCT,
// one row per call, libjpeg's own memory destination), independent of the encoder under
// test: the tests' expected bytes and the benchmarks' baseline.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "platform/raster.h"

namespace jpeg_reference {

struct FreeWithStd {
    void operator()(unsigned char* p) const { std::free(p); }
};

// The file as libjpeg's memory destination leaves it.
struct PlainFile {
    std::unique_ptr<unsigned char, FreeWithStd> bytes;
    unsigned long size = 0;
};

// One pass over a 24-bit raster; valid input only (a libjpeg failure ends the program).
inline PlainFile plainLibjpegPass(const platform::Raster& rgb24, int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(rgb24.width());
    cinfo.image_height = static_cast<JDIMENSION>(rgb24.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < rgb24.height(); ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb24.constScanLine(y));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return PlainFile{std::unique_ptr<unsigned char, FreeWithStd>(buffer), size};
}

}  // namespace jpeg_reference
