/* The C side of striped JPEG encoding: libjpeg's compressor run over one stripe of a
 * picture, its quantized blocks taken before they are entropy coded.
 *
 * A stripe of whole MCU rows (16 picture rows with 2 x 2 luminance sampling) is
 * compressed exactly as the same rows are compressed within the whole picture: colour
 * conversion, downsampling and the DCT look at nothing outside their 16-row band, and
 * the right edge is padded the same way in every band. So each stripe is handed to a
 * compressor of its own, set up for the picture from the stripe's first row down to the
 * bottom (the bottom padding then happens in the last stripe, as in the whole picture),
 * and stopped after the stripe's rows.
 *
 * The compressor's entropy coder is replaced (libjpeg's internal header names its
 * methods): the MCUs go to quorvex_huffman_code_block instead. The first MCU of a stripe
 * is kept uncoded, since its DC differences refer to the last blocks of the stripe
 * above, which another worker is coding at the same time; the joiner codes it when the
 * stripes are put together in order. libjpeg's fatal errors land at a setjmp in each
 * function here, as in jpeg_encode.c.
 *
 * With a block cache (jpeg_stripe_cache.h), the compressor's forward DCT is wrapped too:
 * each block's samples are looked up, a block met before gets its cached coefficients
 * instead of a DCT, and the MCU that follows appends the block's cached AC bits after its
 * DC difference instead of coding it. libjpeg's single-pass coefficient controller
 * transforms the blocks of one MCU and then hands that MCU to the entropy coder, so the
 * blocks found are matched, by address and in order, with those the MCU hands over;
 * a block that does not match is coded as it comes, and so is every padding block the
 * controller makes itself. */
#ifndef QUORVEX_FORMATS_JPEG_STRIPE_H
#define QUORVEX_FORMATS_JPEG_STRIPE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <jpeglib.h>

#include "formats/jpeg/jpeg_encode.h"
#include "formats/jpeg/jpeg_error.h"
#include "formats/jpeg/jpeg_huffman.h"
#include "formats/jpeg/jpeg_stripe_cache.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What one stripe gives. Its memory is kept from stripe to stripe; free it with
 * quorvex_jpeg_stripe_output_free. */
struct quorvex_jpeg_stripe_output {
    /* Every MCU after the first, coded. */
    struct quorvex_bit_stream bits;
    /* The first MCU's blocks, not coded, and what each block belongs to. */
    JBLOCK first_mcu[C_MAX_BLOCKS_IN_MCU];
    int blocks_in_mcu;
    int component_of_block[C_MAX_BLOCKS_IN_MCU]; /* index within the scan */
    int dc_table_of_block[C_MAX_BLOCKS_IN_MCU];
    int ac_table_of_block[C_MAX_BLOCKS_IN_MCU];
    int components_in_scan;
    /* The DC value of the stripe's last block of each component in the scan. */
    int last_dc[MAX_COMPS_IN_SCAN];
    /* The file's markers up to the scan's data, when asked for (the first stripe). */
    unsigned char* header;
    size_t header_size;
    size_t header_capacity;
};

void quorvex_jpeg_stripe_output_free(struct quorvex_jpeg_stripe_output* output);

/* One compressor, used for one stripe after another by one thread. */
struct quorvex_jpeg_stripe_coder {
    struct jpeg_compress_struct compressor;
    struct quorvex_jpeg_error error;
    struct jpeg_destination_mgr destination;
    unsigned char block[4096];
    /* The stripe being compressed. */
    struct quorvex_jpeg_stripe_output* output;
    const struct quorvex_huffman_tables* tables;
    int keep_header;
    unsigned long mcus;
    int predictor[MAX_COMPS_IN_SCAN];
    /* The caller's cache of blocks, or NULL; it may change between stripes. */
    struct quorvex_block_cache* cache;
    /* libjpeg's own forward DCT, which the cache's wrapper calls for a block it lacks. */
    void (*own_forward_dct)(j_compress_ptr cinfo, jpeg_component_info* component, JSAMPARRAY samples, JBLOCKROW blocks,
                            JDIMENSION start_row, JDIMENSION start_col, JDIMENSION count);
    /* The blocks found in the cache since the last MCU, in the order they were transformed. */
    struct {
        const JCOEF* coefficients;
        struct quorvex_cached_block* cached;
        uint32_t stamp;
    } looked_up[C_MAX_BLOCKS_IN_MCU];
    int looked_up_count;
    /* A block's AC bits on their way into the cache: at most a block's 33 words, and
     * the word after them. */
    uint64_t ac_words[34];
    struct quorvex_bit_stream ac_bits;
};

/* The Huffman tables of the export settings, as libjpeg's defaults give them (sse2
 * left 0 for the caller to set). Returns 1, or 0 with *error_code set to libjpeg's
 * message code. */
int quorvex_jpeg_stripe_tables(struct quorvex_huffman_tables* tables, int* error_code);

/* Sets up the compressor for pictures `width` pixels wide at the quality. Returns 1, or
 * 0 with *error_code set. Destroy the coder in both cases. */
int quorvex_jpeg_stripe_coder_create(struct quorvex_jpeg_stripe_coder* coder, unsigned width, int quality, int* error_code);

/* Makes a stripe's rows [y, y + count) (y a multiple of `rows`, a multiple of 16; count
 * `rows`, fewer at the stripe's end) in the rows' memory, its first row at `first`, just
 * before the compressor reads them; returns 0 when it could not, which ends the stripe
 * (the caller knows why). */
struct quorvex_jpeg_row_filler {
    unsigned rows;
    int (*fill)(void* context, unsigned y, unsigned count);
    void* context;
};

/* Compresses the stripe `rows` (its height a multiple of 16, unless it reaches the
 * bottom), the top of a picture part `height_to_bottom` rows high, into *output.
 * With a filler, `rows` holds only the filler's rows, made anew by it for each of its parts.
 * keep_header asks for the file's markers (the first stripe, whose part is the whole
 * picture). Returns 1, or 0 with *error_code set; after a failure the coder can only be
 * destroyed. */
int quorvex_jpeg_stripe_code(struct quorvex_jpeg_stripe_coder* coder, const struct quorvex_jpeg_rgb_rows* rows,
                             const struct quorvex_jpeg_row_filler* filler, unsigned height_to_bottom,
                             const struct quorvex_huffman_tables* tables, int keep_header,
                             struct quorvex_jpeg_stripe_output* output, int* error_code);

void quorvex_jpeg_stripe_coder_destroy(struct quorvex_jpeg_stripe_coder* coder);

/* Codes the stripe's first MCU after the blocks whose last DC values are in
 * `predictor` (zeros before the first stripe), and leaves the stripe's last DC values
 * there. Returns 0 when the stream cannot grow. */
int quorvex_jpeg_stripe_code_first_mcu(const struct quorvex_jpeg_stripe_output* output,
                                       const struct quorvex_huffman_tables* tables, int* predictor,
                                       struct quorvex_bit_stream* stream);

#ifdef __cplusplus
}
#endif

#endif
