/*
 * Encodes synthetic pictures to JPEG in memory and reads the quantized DC coefficients back with
 * libjpeg, so a test has both an input and an independent answer for it. A recipe passes through
 * the pixel generator into the compressor, and the resulting bytes can be handed to the reader,
 * which also takes files made elsewhere. Compressor and decompressor share one error handler that
 * ends the process, so neither function reports failure to its caller. The pixels depend only on
 * the recipe, so a failing sample can be made again.
 */
#pragma once

// Baseline (and not so baseline) JPEG files written by libjpeg for the entropy-layout tests,
// and what libjpeg itself reads back from them: each block's quantized DC value.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpeg_samples {

struct Sampling {
    int horizontal = 1;
    int vertical = 1;
};

struct SampleRecipe {
    std::string name;
    int width = 64;
    int height = 64;
    int components = 3;                  // 1 gray, 3 YCbCr, 4 CMYK
    // Entries past `components` are ignored. The factors left at 1 x 1 replace the subsampling
    // libjpeg would choose by default.
    std::array<Sampling, 4> sampling{};  // per component, frame order
    int quality = 75;
    bool optimize = false;  // Huffman tables made for the picture
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;         // restart markers every n MCU rows
    // If both restart fields are set, libjpeg works the interval out from the rows and this value
    // is overwritten.
    int restartMcus = 0;         // or every n MCUs
    // Wins over `progressive` when both are set, because its scan script is installed later.
    bool separateScans = false;  // sequential, one scan per component
    unsigned seed = 1;
};

inline void PrintTo(const SampleRecipe& recipe, std::ostream* out) { *out << recipe.name; }

// libjpeg requires that error_exit does not return to it, which the abort guarantees.
inline void failLoudly(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    std::fprintf(stderr, "libjpeg failed in a test fixture: %s\n", message);
    std::abort();
}

// Smooth shapes plus noise, so every code length gets used.
inline std::vector<std::uint8_t> samplePixels(const SampleRecipe& recipe) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(recipe.width) * recipe.height * recipe.components);
    std::uint32_t noise = 2463534242u ^ recipe.seed * 0x9E3779B9u;
    std::size_t i = 0;
    for (int y = 0; y < recipe.height; ++y)
        for (int x = 0; x < recipe.width; ++x)
            for (int c = 0; c < recipe.components; ++c) {
                // One xorshift step per sample, not per pixel, so the components get different
                // grain.
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                const int smooth = ((x * (3 + c)) ^ (y * (5 - c))) & 0xFF;
                const int grain = static_cast<int>(noise % 41) - 20;
                // The grain can push the sum below 0 or above 255. The mask and the next line fold
                // it back without a jump: 256 becomes 255, 300 becomes 211, and -20 masks to 492
                // and becomes 19.
                const int level = (smooth + (x + y) / 3 + grain) & 0x1FF;
                pixels[i++] = static_cast<std::uint8_t>(level > 255 ? 511 - level : level);
            }
    return pixels;
}

inline std::vector<std::uint8_t> writeSample(const SampleRecipe& recipe) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    // Set after jpeg_std_error, which fills in every handler, and before the create call, which
    // can already report errors.
    error.error_exit = failLoudly;
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows this buffer. Pointer and size are final only after
    // jpeg_finish_compress, and freeing the buffer is left to the caller.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(recipe.width);
    cinfo.image_height = static_cast<JDIMENSION>(recipe.height);
    cinfo.input_components = recipe.components;
    cinfo.in_color_space = recipe.components == 1 ? JCS_GRAYSCALE : recipe.components == 3 ? JCS_RGB : JCS_CMYK;
    // Reads in_color_space, so that must be set first. It also resets sampling, tables and scan
    // settings, so all the recipe's choices follow it.
    jpeg_set_defaults(&cinfo);
    if (recipe.components == 4) jpeg_set_colorspace(&cinfo, JCS_CMYK);
    jpeg_set_quality(&cinfo, recipe.quality, TRUE);
    for (int c = 0; c < recipe.components; ++c) {
        cinfo.comp_info[c].h_samp_factor = recipe.sampling[c].horizontal;
        cinfo.comp_info[c].v_samp_factor = recipe.sampling[c].vertical;
    }
    cinfo.optimize_coding = recipe.optimize ? TRUE : FALSE;
    cinfo.arith_code = recipe.arithmetic ? TRUE : FALSE;
    cinfo.restart_in_rows = recipe.restartRows;
    cinfo.restart_interval = static_cast<unsigned>(recipe.restartMcus);
    if (recipe.progressive) jpeg_simple_progression(&cinfo);
    // cinfo keeps only a pointer to this script while compressing, so the array has to outlive the
    // block that fills it.
    static jpeg_scan_info separate[4];
    if (recipe.separateScans) {
        // One component with the whole spectrum, 0 to 63, and no successive approximation: a
        // sequential scan.
        for (int c = 0; c < recipe.components; ++c) separate[c] = jpeg_scan_info{1, {c, 0, 0, 0}, 0, 63, 0, 0};
        cinfo.scan_info = separate;
        cinfo.num_scans = recipe.components;
    }
    jpeg_start_compress(&cinfo, TRUE);
    const std::vector<std::uint8_t> pixels = samplePixels(recipe);
    const std::size_t rowBytes = static_cast<std::size_t>(recipe.width) * recipe.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // The cast only satisfies libjpeg's non-const row type; the samples are read, not changed.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

// Each component's blocks' quantized DC values, as libjpeg decodes them: dc[component][row][column],
// MCU padding blocks included.
struct DcValues {
    std::vector<std::vector<std::vector<int>>> dc;
    // When a file has several scans, these values and comps_in_scan below describe the last one
    // read.
    int mcusPerRow = 0;  // libjpeg's own MCU grid of the scan
    int mcuRows = 0;
};

inline DcValues readDcValues(const std::vector<std::uint8_t>& file) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    error.error_exit = failLoudly;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Reads the file through all its scans and stops before dequantization and the inverse DCT.
    // The DC values have their predictors already added, so they are not differences.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    DcValues values;
    values.mcusPerRow = static_cast<int>(cinfo.MCUs_per_row);
    values.mcuRows = static_cast<int>(cinfo.MCU_rows_in_scan);
    values.dc.resize(static_cast<std::size_t>(cinfo.num_components));
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        // The arrays are rounded up to whole MCUs of blocks.
        const int mcuBlocksHigh = cinfo.comps_in_scan == 1 ? 1 : component.v_samp_factor;
        const int mcuBlocksWide = cinfo.comps_in_scan == 1 ? 1 : component.h_samp_factor;
        // With a factor of 2, 5 blocks become (5 + 1) / 2 * 2 = 6. In a scan of one component the
        // MCU is a single block, so 5 stays 5.
        const JDIMENSION rows = (component.height_in_blocks + mcuBlocksHigh - 1) / mcuBlocksHigh * mcuBlocksHigh;
        const JDIMENSION columns = (component.width_in_blocks + mcuBlocksWide - 1) / mcuBlocksWide * mcuBlocksWide;
        for (JDIMENSION y = 0; y < rows; ++y) {
            // The row pointer is good only until the next access, and the arrays go away with
            // cinfo, so the values are copied out here.
            JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], y, 1, FALSE);
            std::vector<int> line(columns);
            for (JDIMENSION x = 0; x < columns; ++x) line[x] = row[0][x][0];
            values.dc[c].push_back(std::move(line));
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return values;
}

}  // namespace jpeg_samples
