#include "formats/jpeg/jpeg_stripe.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <jerror.h>
/* The compressor's module interfaces: the entropy coder's methods are replaced here. */
#include <jpegint.h>

/* Rows handed to libjpeg per call: one MCU row. */
enum { kRowsPerCall = 16 };

void quorvex_jpeg_stripe_output_free(struct quorvex_jpeg_stripe_output* output) {
    quorvex_bit_stream_free(&output->bits);
    free(output->header);
    output->header = NULL;
    output->header_size = 0;
    output->header_capacity = 0;
}

static struct quorvex_jpeg_stripe_coder* coderOf(j_compress_ptr cinfo) {
    return (struct quorvex_jpeg_stripe_coder*)cinfo->client_data;
}

/* Keeps the bytes libjpeg wrote so far when the header is wanted, and drops them
 * otherwise (every stripe's compressor writes the file's markers). */
static void keepWritten(j_compress_ptr cinfo, size_t size) {
    struct quorvex_jpeg_stripe_coder* coder = coderOf(cinfo);
    struct quorvex_jpeg_stripe_output* output = coder->output;
    if (!coder->keep_header || size == 0) return;
    if (output->header_capacity - output->header_size < size) {
        size_t capacity = output->header_capacity < 1024 ? 1024 : output->header_capacity;
        unsigned char* grown;
        while (capacity - output->header_size < size) {
            if (capacity > SIZE_MAX / 2) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 4);
            capacity *= 2;
        }
        /* The result goes to a local first, so that on failure output->header still owns the old
           memory and can be freed. */
        grown = (unsigned char*)realloc(output->header, capacity);
        if (grown == NULL) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 5);
        output->header = grown;
        output->header_capacity = capacity;
    }
    memcpy(output->header + output->header_size, coder->block, size);
    output->header_size += size;
}

static void startBlock(j_compress_ptr cinfo) {
    struct quorvex_jpeg_stripe_coder* coder = coderOf(cinfo);
    coder->destination.next_output_byte = coder->block;
    coder->destination.free_in_buffer = sizeof coder->block;
}

static boolean takeFullBlock(j_compress_ptr cinfo) {
    /* libjpeg asks for this when the block is full, so all of it is kept; the bytes must be copied
       before startBlock lets them be overwritten. */
    keepWritten(cinfo, sizeof coderOf(cinfo)->block);
    startBlock(cinfo);
    return TRUE;
}

/* The compressor is aborted after each stripe, never finished, so this is not reached. */
static void endNothing(j_compress_ptr cinfo) { (void)cinfo; }

/* The forward DCT with the cache: per block, the cached coefficients of the same
 * samples, or libjpeg's own DCT of that one block, kept for the next time. */
static void cachedForwardDct(j_compress_ptr cinfo, jpeg_component_info* component, JSAMPARRAY samples, JBLOCKROW blocks,
                             JDIMENSION start_row, JDIMENSION start_col, JDIMENSION count) {
    struct quorvex_jpeg_stripe_coder* coder = coderOf(cinfo);
    const int index = component->component_index;
    JSAMPROW rows[DCTSIZE];
    JDIMENSION b;
    int row;
    if (!quorvex_block_cache_looking(coder->cache, index)) {
        /* The rest of the stripe goes straight to libjpeg's DCT once no component looks up. */
        if (!quorvex_block_cache_any_looking(coder->cache)) cinfo->fdct->forward_DCT = coder->own_forward_dct;
        coder->own_forward_dct(cinfo, component, samples, blocks, start_row, start_col, count);
        return;
    }
    for (row = 0; row < DCTSIZE; ++row) rows[row] = samples[start_row + (JDIMENSION)row];
    for (b = 0; b < count; ++b) {
        const JDIMENSION column = start_col + b * DCTSIZE;
        unsigned char key[DCTSIZE2];
        struct quorvex_cached_block* cached;
        int hit;
        /* Written out: the loop took a third of the lookup's instructions. */
        memcpy(key, rows[0] + column, DCTSIZE);
        memcpy(key + 1 * DCTSIZE, rows[1] + column, DCTSIZE);
        memcpy(key + 2 * DCTSIZE, rows[2] + column, DCTSIZE);
        memcpy(key + 3 * DCTSIZE, rows[3] + column, DCTSIZE);
        memcpy(key + 4 * DCTSIZE, rows[4] + column, DCTSIZE);
        memcpy(key + 5 * DCTSIZE, rows[5] + column, DCTSIZE);
        memcpy(key + 6 * DCTSIZE, rows[6] + column, DCTSIZE);
        memcpy(key + 7 * DCTSIZE, rows[7] + column, DCTSIZE);
        cached = quorvex_block_cache_lookup(coder->cache, index, key, &hit);
        if (hit) {
            memcpy(blocks[b], cached->coefficients, sizeof(JBLOCK));
        } else {
            /* Coded as it comes; its AC bits are kept when it is met again. */
            coder->own_forward_dct(cinfo, component, samples, blocks + b, start_row, column, 1);
            memcpy(cached->coefficients, blocks[b], sizeof(JBLOCK));
            continue;
        }
        /* More blocks than an MCU holds before an MCU came: not the order relied on. */
        if (coder->looked_up_count == C_MAX_BLOCKS_IN_MCU) {
            ++quorvex_block_cache_get_counts(coder->cache)->out_of_order;
            continue;
        }
        coder->looked_up[coder->looked_up_count].coefficients = blocks[b];
        coder->looked_up[coder->looked_up_count].cached = cached;
        coder->looked_up[coder->looked_up_count].stamp = cached->stamp;
        ++coder->looked_up_count;
    }
}

/* Codes a block found in the cache: its DC difference, then its AC bits from the cache,
 * coded into the cache first when they are not there yet (the first time it is met
 * again, so that blocks met once cost no more than their lookup). */
static void codeCachedBlock(struct quorvex_jpeg_stripe_coder* coder, struct quorvex_cached_block* cached, const JCOEF* block,
                            int last_dc, const struct quorvex_huffman_table* dc, const struct quorvex_huffman_table* ac,
                            const uint64_t* small, int sse2) {
    struct quorvex_bit_stream* bits = &coder->output->bits;
    quorvex_huffman_code_dc(bits, (int)block[0] - last_dc, dc);
    if (cached->ac_state == QUORVEX_AC_UNKNOWN) {
        uint64_t length;
        quorvex_bit_stream_clear(&coder->ac_bits);
        quorvex_huffman_code_ac(&coder->ac_bits, block, ac, small, sse2);
        length = quorvex_bit_stream_bits(&coder->ac_bits);
        /* The bits after the whole words go in the next word, as the cache keeps them. */
        coder->ac_words[coder->ac_bits.count] = coder->ac_bits.pending;
        if (length <= (uint64_t)QUORVEX_CACHED_AC_WORDS * 64) {
            memcpy(cached->ac_words, coder->ac_words, sizeof cached->ac_words);
            cached->ac_bits = (uint16_t)length;
            cached->ac_state = QUORVEX_AC_KEPT;
        } else {
            cached->ac_state = QUORVEX_AC_TOO_LONG;
        }
        quorvex_bit_stream_append(bits, coder->ac_words, length);
        return;
    }
    if (cached->ac_state == QUORVEX_AC_KEPT) {
        ++quorvex_block_cache_get_counts(coder->cache)->ac_reused;
        quorvex_bit_stream_append(bits, cached->ac_words, cached->ac_bits);
        return;
    }
    quorvex_huffman_code_ac(bits, block, ac, small, sse2);
}

/* libjpeg's coefficient controller hands over each MCU here, quantized, in place of its
 * own Huffman coder. */
static boolean takeMcu(j_compress_ptr cinfo, JBLOCKROW* blocks) {
    struct quorvex_jpeg_stripe_coder* coder = coderOf(cinfo);
    struct quorvex_jpeg_stripe_output* output = coder->output;
    const struct quorvex_huffman_tables* tables = coder->tables;
    const int looked_up = coder->looked_up_count;
    int next_looked_up = 0;
    int b;

    coder->looked_up_count = 0;
    if (coder->mcus++ == 0) {
        for (b = 0; b < output->blocks_in_mcu; ++b) {
            memcpy(output->first_mcu[b], blocks[b][0], sizeof(JBLOCK));
            coder->predictor[output->component_of_block[b]] = blocks[b][0][0];
        }
        return TRUE;
    }
    if (!quorvex_bit_stream_reserve_blocks(&output->bits, (size_t)output->blocks_in_mcu)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 6);
    for (b = 0; b < output->blocks_in_mcu; ++b) {
        const int component = output->component_of_block[b];
        const JCOEF* block = blocks[b][0];
        const struct quorvex_huffman_table* dc = &tables->dc[output->dc_table_of_block[b]];
        const struct quorvex_huffman_table* ac = &tables->ac[output->ac_table_of_block[b]];
        const uint64_t* small = tables->ac_small[output->ac_table_of_block[b]];
        if (next_looked_up < looked_up && coder->looked_up[next_looked_up].coefficients == block) {
            struct quorvex_cached_block* cached = coder->looked_up[next_looked_up].cached;
            const uint32_t stamp = coder->looked_up[next_looked_up].stamp;
            ++next_looked_up;
            /* A later block of the MCU may have taken the way since. */
            if (cached->stamp == stamp) {
                codeCachedBlock(coder, cached, block, coder->predictor[component], dc, ac, small, tables->sse2);
                coder->predictor[component] = block[0];
                continue;
            }
        }
        quorvex_huffman_code_block(&output->bits, block, coder->predictor[component], dc, ac, small, tables->sse2);
        coder->predictor[component] = block[0];
    }
    if (next_looked_up != looked_up)
        quorvex_block_cache_get_counts(coder->cache)->out_of_order += (uint64_t)(looked_up - next_looked_up);
    return TRUE;
}

static void setUpCompressor(j_compress_ptr cinfo, unsigned width, int quality) {
    cinfo->image_width = width;
    cinfo->image_height = 1; /* each stripe sets its own */
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    /* The defaults depend on in_color_space, so that is set before; quality and DCT method come
       after, or the defaults would overwrite them. */
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->dct_method = JDCT_FLOAT;
}

struct table_maker {
    struct jpeg_compress_struct compressor;
    struct quorvex_jpeg_error error;
};

static int deriveTables(struct table_maker* maker, struct quorvex_huffman_tables* tables) {
    j_compress_ptr cinfo = &maker->compressor;
    int n;
    if (setjmp(maker->error.landing)) return 0;
    jpeg_create_compress(cinfo);
    setUpCompressor(cinfo, 1, 75);
    memset(tables, 0, sizeof *tables);
    for (n = 0; n < NUM_HUFF_TBLS; ++n) {
        if (cinfo->dc_huff_tbl_ptrs[n] != NULL && !quorvex_huffman_derive(cinfo->dc_huff_tbl_ptrs[n], &tables->dc[n]))
            ERREXIT(cinfo, JERR_BAD_HUFF_TABLE);
        if (cinfo->ac_huff_tbl_ptrs[n] != NULL && !quorvex_huffman_derive(cinfo->ac_huff_tbl_ptrs[n], &tables->ac[n]))
            ERREXIT(cinfo, JERR_BAD_HUFF_TABLE);
        quorvex_huffman_prepare_small(&tables->ac[n], tables->ac_small[n]);
    }
    return 1;
}

int quorvex_jpeg_stripe_tables(struct quorvex_huffman_tables* tables, int* error_code) {
    struct table_maker maker;
    int made;
    /* Zeroed memory lets jpeg_destroy_compress run even if creation failed early; err must be set
       before the first libjpeg call, which may already report through it. */
    memset(&maker, 0, sizeof maker);
    maker.compressor.err = quorvex_jpeg_error_init(&maker.error);
    made = deriveTables(&maker, tables);
    jpeg_destroy_compress(&maker.compressor);
    *error_code = made ? 0 : maker.error.code;
    return made;
}

int quorvex_jpeg_stripe_coder_create(struct quorvex_jpeg_stripe_coder* coder, unsigned width, int quality, int* error_code) {
    j_compress_ptr cinfo = &coder->compressor;
    memset(coder, 0, sizeof *coder);
    cinfo->err = quorvex_jpeg_error_init(&coder->error);
    if (setjmp(coder->error.landing)) {
        *error_code = coder->error.code;
        return 0;
    }
    jpeg_create_compress(cinfo);
    cinfo->client_data = coder;
    coder->destination.init_destination = startBlock;
    coder->destination.empty_output_buffer = takeFullBlock;
    coder->destination.term_destination = endNothing;
    cinfo->dest = &coder->destination;
    coder->ac_bits.words = coder->ac_words;
    coder->ac_bits.capacity = sizeof coder->ac_words / sizeof coder->ac_words[0];
    quorvex_bit_stream_clear(&coder->ac_bits);
    setUpCompressor(cinfo, width, quality);
    *error_code = 0;
    return 1;
}

/* Which component and tables each block of an MCU has, as libjpeg laid out the scan. */
static void describeScan(j_compress_ptr cinfo, struct quorvex_jpeg_stripe_output* output) {
    int b;
    output->blocks_in_mcu = cinfo->blocks_in_MCU;
    output->components_in_scan = cinfo->comps_in_scan;
    for (b = 0; b < cinfo->blocks_in_MCU; ++b) {
        const int component = cinfo->MCU_membership[b];
        output->component_of_block[b] = component;
        output->dc_table_of_block[b] = cinfo->cur_comp_info[component]->dc_tbl_no;
        output->ac_table_of_block[b] = cinfo->cur_comp_info[component]->ac_tbl_no;
    }
}

int quorvex_jpeg_stripe_code(struct quorvex_jpeg_stripe_coder* coder, const struct quorvex_jpeg_rgb_rows* rows,
                             const struct quorvex_jpeg_row_filler* filler, unsigned height_to_bottom,
                             const struct quorvex_huffman_tables* tables, int keep_header,
                             struct quorvex_jpeg_stripe_output* output, int* error_code) {
    j_compress_ptr cinfo = &coder->compressor;
    JSAMPROW pointers[kRowsPerCall];
    unsigned y;
    int c;

    if (setjmp(coder->error.landing)) {
        *error_code = coder->error.code;
        return 0;
    }
    coder->output = output;
    coder->tables = tables;
    coder->keep_header = keep_header;
    coder->mcus = 0;
    quorvex_bit_stream_clear(&output->bits);
    output->header_size = 0;

    cinfo->image_height = height_to_bottom;
    jpeg_start_compress(cinfo, TRUE);
    describeScan(cinfo, output);
    cinfo->entropy->encode_mcu = takeMcu;
    coder->looked_up_count = 0;
    if (coder->cache != NULL) {
        quorvex_block_cache_start_stripe(coder->cache, cinfo, tables);
        /* libjpeg makes its modules anew for every stripe; should it keep them, the
         * wrapper must not end up calling itself. */
        if (cinfo->fdct->forward_DCT != cachedForwardDct) coder->own_forward_dct = cinfo->fdct->forward_DCT;
        cinfo->fdct->forward_DCT = cachedForwardDct;
    }

    for (y = 0; y < rows->height;) {
        const unsigned count = rows->height - y < kRowsPerCall ? rows->height - y : kRowsPerCall;
        const unsigned char* first = rows->first + (size_t)y * rows->stride;
        unsigned done = 0;
        if (filler != NULL) {
            const unsigned part = y % filler->rows;
            if (part == 0) {
                const unsigned made = rows->height - y < filler->rows ? rows->height - y : filler->rows;
                if (!filler->fill(filler->context, y, made)) ERREXIT(cinfo, JERR_TOO_LITTLE_DATA);
            }
            first = rows->first + (size_t)part * rows->stride;
        }
        while (done < count) {
            unsigned i;
            JDIMENSION written;
            /* libjpeg's row type is not const, but the compressor only reads input rows. */
            for (i = 0; i < count - done; ++i) pointers[i] = (JSAMPROW)(first + (size_t)(done + i) * rows->stride);
            written = jpeg_write_scanlines(cinfo, pointers, count - done);
            if (written == 0) ERREXIT(cinfo, JERR_TOO_LITTLE_DATA);
            done += written;
        }
        y += count;
    }

    for (c = 0; c < output->components_in_scan; ++c) output->last_dc[c] = coder->predictor[c];
    keepWritten(cinfo, sizeof coder->block - coder->destination.free_in_buffer);
    jpeg_abort_compress(cinfo);
    *error_code = 0;
    return 1;
}

void quorvex_jpeg_stripe_coder_destroy(struct quorvex_jpeg_stripe_coder* coder) { jpeg_destroy_compress(&coder->compressor); }

int quorvex_jpeg_stripe_code_first_mcu(const struct quorvex_jpeg_stripe_output* output,
                                       const struct quorvex_huffman_tables* tables, int* predictor,
                                       struct quorvex_bit_stream* stream) {
    int b;
    int c;
    if (!quorvex_bit_stream_reserve_blocks(stream, (size_t)output->blocks_in_mcu)) return 0;
    for (b = 0; b < output->blocks_in_mcu; ++b) {
        const int component = output->component_of_block[b];
        quorvex_huffman_code_block(stream, output->first_mcu[b], predictor[component], &tables->dc[output->dc_table_of_block[b]],
                                   &tables->ac[output->ac_table_of_block[b]], tables->ac_small[output->ac_table_of_block[b]],
                                   tables->sse2);
        predictor[component] = output->first_mcu[b][0];
    }
    for (c = 0; c < output->components_in_scan; ++c) predictor[c] = output->last_dc[c];
    return 1;
}
