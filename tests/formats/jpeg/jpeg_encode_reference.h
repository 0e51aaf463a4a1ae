#pragma once

// Test-side libjpeg loops, independent of the encoder under test: the plainest
// encoding with the same settings (libjpeg's own memory destination), a decoder back
// to red, green, blue bytes, and a walk over a file's markers.

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "formats/jpeg/jpeg_error.h"
#include "platform/raster.h"
#include "tests/formats/jpeg/plain_libjpeg_pass.h"

namespace jpeg_reference {

// The same settings as the encoder, one row per call, into jpeg_mem_dest.
inline std::vector<std::uint8_t> encode(const platform::Raster& rgb24, int quality) {
    const PlainFile file = plainLibjpegPass(rgb24, quality);
    return std::vector<std::uint8_t>(file.bytes.get(), file.bytes.get() + file.size);
}

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows of width x 3 bytes

    const std::uint8_t* at(int x, int y) const {
        return rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    }
};

namespace detail {
// Only plain C state between the setjmp and a possible jump.
inline bool decodeInto(const std::uint8_t* bytes, std::size_t size, jpeg_decompress_struct* cinfo, quorvex_jpeg_error* error,
                       std::vector<std::uint8_t>* rgb, int* width, int* height) {
    if (setjmp(error->landing)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    *width = static_cast<int>(cinfo->output_width);
    *height = static_cast<int>(cinfo->output_height);
    rgb->resize(static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 3);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = rgb->data() + static_cast<std::size_t>(cinfo->output_scanline) * static_cast<std::size_t>(*width) * 3;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}
}  // namespace detail

// Decodes a whole file; fails the test (and returns an empty picture) when libjpeg refuses it.
inline Decoded decode(const std::vector<std::uint8_t>& bytes) {
    Decoded decoded;
    jpeg_decompress_struct cinfo{};
    quorvex_jpeg_error error{};
    cinfo.err = quorvex_jpeg_error_init(&error);
    const bool ok = detail::decodeInto(bytes.data(), bytes.size(), &cinfo, &error, &decoded.rgb, &decoded.width, &decoded.height);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        ADD_FAILURE() << "libjpeg could not decode the file: message code " << error.code;
        return {};
    }
    return decoded;
}

// One marker and, for markers with a length, the bytes after the length field.
struct Segment {
    std::uint8_t marker = 0;
    std::vector<std::uint8_t> payload;
};

// The file's markers in order, SOI to EOI; the entropy-coded data after SOS is skipped
// (stuffed 0xFF 0x00 and restart markers belong to it). Fails the test on a malformed file.
inline std::vector<Segment> segmentsOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<Segment> segments;
    std::size_t at = 0;
    bool inScan = false;
    while (at < bytes.size()) {
        if (inScan) {
            if (bytes[at] != 0xFF || at + 1 >= bytes.size()) {
                ++at;
                continue;
            }
            const std::uint8_t next = bytes[at + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                at += 2;
                continue;
            }
            inScan = false;
        }
        if (at + 1 >= bytes.size() || bytes[at] != 0xFF) {
            ADD_FAILURE() << "no marker at offset " << at;
            return segments;
        }
        Segment segment;
        segment.marker = bytes[at + 1];
        at += 2;
        if (segment.marker == 0xD8 || segment.marker == 0xD9) {
            segments.push_back(segment);
            if (segment.marker == 0xD9) {
                if (at != bytes.size()) ADD_FAILURE() << (bytes.size() - at) << " bytes after EOI";
                return segments;
            }
            continue;
        }
        if (at + 2 > bytes.size()) {
            ADD_FAILURE() << "segment length cut off at offset " << at;
            return segments;
        }
        const std::size_t length = (static_cast<std::size_t>(bytes[at]) << 8) | bytes[at + 1];
        if (length < 2 || at + length > bytes.size()) {
            ADD_FAILURE() << "segment length " << length << " does not fit at offset " << at;
            return segments;
        }
        segment.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 2),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        inScan = segment.marker == 0xDA;
        segments.push_back(std::move(segment));
    }
    ADD_FAILURE() << "no EOI marker";
    return segments;
}

}  // namespace jpeg_reference
