#include "formats/jpeg/jpeg_decode.h"

#include <limits.h>
#include <stdio.h> /* jpeglib.h needs FILE */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/jpeg/jpeg_error.h"

/* Rows handed to libjpeg per call; enough to cover its largest output group. */
enum { kRowsPerCall = 16 };

/* A source over the kept file bytes that behaves as libjpeg's stdio source: the bytes
 * come in blocks of QUORVEX_JPEG_SOURCE_BLOCK; when they run out before anything was
 * read the input is empty (fatal), and when they run out later a warning is raised and
 * an end-of-image marker is inserted, so that a truncated file decodes as far as its
 * data goes. A block is never handed over empty: libjpeg would loop on it. */
struct memory_source {
    struct jpeg_source_mgr manager; /* first, so a pointer to it is a pointer to this */
    const unsigned char* bytes;
    size_t size;
    size_t position;
    boolean startOfFile;
    unsigned char endOfImage[2];
};

static struct memory_source* sourceOf(j_decompress_ptr cinfo) { return (struct memory_source*)cinfo->src; }

static void initSource(j_decompress_ptr cinfo) { sourceOf(cinfo)->startOfFile = TRUE; }

static boolean fillInputBuffer(j_decompress_ptr cinfo) {
    struct memory_source* source = sourceOf(cinfo);
    size_t remaining = source->size - source->position;
    size_t block = remaining < QUORVEX_JPEG_SOURCE_BLOCK ? remaining : QUORVEX_JPEG_SOURCE_BLOCK;

    if (block == 0) {
        if (source->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->endOfImage[0] = 0xFF;
        source->endOfImage[1] = JPEG_EOI;
        source->manager.next_input_byte = source->endOfImage;
        source->manager.bytes_in_buffer = 2;
    } else {
        source->manager.next_input_byte = source->bytes + source->position;
        source->manager.bytes_in_buffer = block;
        source->position += block;
    }
    source->startOfFile = FALSE;
    return TRUE;
}

/* As the stdio source: whole blocks are passed over by refilling, so skipping past the
 * end meets the inserted end-of-image markers just as reading does. */
static void skipInputData(j_decompress_ptr cinfo, long count) {
    struct jpeg_source_mgr* manager = cinfo->src;
    if (count <= 0) return;
    while ((size_t)count > manager->bytes_in_buffer) {
        count -= (long)manager->bytes_in_buffer;
        fillInputBuffer(cinfo);
    }
    manager->next_input_byte += count;
    manager->bytes_in_buffer -= (size_t)count;
}

static void termSource(j_decompress_ptr cinfo) { (void)cinfo; }

static void initMemorySource(struct memory_source* source, const unsigned char* bytes, size_t size) {
    memset(source, 0, sizeof *source);
    source->manager.init_source = initSource;
    source->manager.fill_input_buffer = fillInputBuffer;
    source->manager.skip_input_data = skipInputData;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = termSource;
    source->manager.next_input_byte = NULL;
    source->manager.bytes_in_buffer = 0;
    source->bytes = bytes;
    source->size = size;
}

/* Two limits that a file cannot talk its way past, checked while libjpeg reads.
 *
 * Scans: libjpeg passes over the whole picture for every scan, so a progressive file of
 * a few bytes a scan could buy hours of decoding. A progression that follows the format
 * codes each bit of each coefficient of a component at most once: per component at most
 * 14 DC scans (the first and up to 13 refinements) and 63 x 14 AC scans. A file with more
 * scans than that for its components is refused with JERR_BAD_PROGRESSION.
 *
 * Memory: the whole-picture coefficient buffers that libjpeg keeps for progressive and
 * multi-scan files may take only what the machine's memory leaves beside the picture's
 * own pixels, so a declared size that cannot be held fails at once (JERR_NO_BACKING_STORE,
 * there being no backing store) instead of swapping. Single-scan files keep no such
 * buffer and are not affected. */
enum { kScansPerComponent = 14 + 63 * 14 };

static void refuseExcessScans(j_common_ptr cinfo) {
    j_decompress_ptr decompressor = (j_decompress_ptr)cinfo;
    if (decompressor->input_scan_number > decompressor->num_components * kScansPerComponent) ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

static long memoryBesidePixels(j_decompress_ptr cinfo) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    const double pixelBytes =
        (double)cinfo->image_width * (double)cinfo->image_height * (cinfo->out_color_space == JCS_GRAYSCALE ? 1.0 : 3.0);
    double left;
    if (pages <= 0 || pageSize <= 0) return 0; /* unknown: libjpeg's own default, no limit */
    left = (double)pages * (double)pageSize - pixelBytes;
    if (left < 1.0) return 1; /* 0 would mean no limit */
    return left > (double)LONG_MAX ? LONG_MAX : (long)left;
}

struct quorvex_jpeg_decoder {
    struct jpeg_decompress_struct decompressor;
    struct quorvex_jpeg_error error;
    struct memory_source source;
    struct jpeg_progress_mgr progress;
    int finished; /* jpeg_finish_decompress has returned */
};

/* All zero first, so destroying works even when creating the decompressor failed. */
static void prepareDecoder(struct quorvex_jpeg_decoder* decoder, const unsigned char* bytes, size_t size) {
    memset(decoder, 0, sizeof *decoder);
    decoder->decompressor.err = quorvex_jpeg_error_init(&decoder->error);
    initMemorySource(&decoder->source, bytes, size);
}

/* Everything libjpeg changes lives in *decoder, not in these frames' locals, so its
 * state is well defined when error_exit jumps back. */
static int readHeader(struct quorvex_jpeg_decoder* decoder) {
    j_decompress_ptr cinfo = &decoder->decompressor;
    if (setjmp(decoder->error.landing)) return 0;
    jpeg_create_decompress(cinfo);
    cinfo->src = &decoder->source.manager;
    jpeg_read_header(cinfo, TRUE);
    return 1;
}

int quorvex_jpeg_read_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height, int* errorCode) {
    struct quorvex_jpeg_decoder decoder;
    int read;

    prepareDecoder(&decoder, bytes, size);
    read = readHeader(&decoder);
    *width = read ? decoder.decompressor.image_width : 0;
    *height = read ? decoder.decompressor.image_height : 0;
    *errorCode = read ? 0 : decoder.error.code;
    jpeg_destroy_decompress(&decoder.decompressor);
    return read;
}

/* The program's one set of decode settings. A grayscale picture goes through the
 * one-pass quantizer (libjpeg uses its two-pass quantizer for three components only, so
 * two_pass_quantize has no effect on it); a colour picture comes out as plain RGB.
 * Other colour spaces (CMYK, YCCK, unknown) are asked for RGB, which libjpeg refuses
 * with JERR_CONVERSION_NOTIMPL. */
static void applyDecodeSettings(j_decompress_ptr cinfo) {
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    cinfo->dct_method = JDCT_FLOAT;
    cinfo->do_fancy_upsampling = TRUE;
    cinfo->do_block_smoothing = TRUE;
    if (cinfo->out_color_space != JCS_GRAYSCALE && cinfo->out_color_space != JCS_RGB) cinfo->out_color_space = JCS_RGB;
    cinfo->quantize_colors = cinfo->out_color_space == JCS_GRAYSCALE ? TRUE : FALSE;
    cinfo->desired_number_of_colors = 236;
    cinfo->dither_mode = JDITHER_FS;
    cinfo->two_pass_quantize = TRUE;
    cinfo->buffered_image = FALSE;
}

static void describeOutput(j_decompress_ptr cinfo, struct quorvex_jpeg_output* output) {
    int i;
    output->width = cinfo->output_width;
    output->height = cinfo->output_height;
    output->grayIndexed = cinfo->quantize_colors ? 1 : 0;
    output->grayLevelCount = 0;
    if (!output->grayIndexed) return;
    output->grayLevelCount = cinfo->actual_number_of_colors;
    for (i = 0; i < cinfo->actual_number_of_colors; ++i) output->grayLevels[i] = cinfo->colormap[0][i];
}

static int startDecoding(struct quorvex_jpeg_decoder* decoder, struct quorvex_jpeg_output* output) {
    j_decompress_ptr cinfo = &decoder->decompressor;
    if (setjmp(decoder->error.landing)) return 0;
    jpeg_create_decompress(cinfo);
    cinfo->src = &decoder->source.manager;
    jpeg_read_header(cinfo, TRUE);
    applyDecodeSettings(cinfo);
    decoder->progress.progress_monitor = refuseExcessScans;
    cinfo->progress = &decoder->progress;
    cinfo->mem->max_memory_to_use = memoryBesidePixels(cinfo);
    jpeg_start_decompress(cinfo);
    /* The caller lays out its rows from these; anything else would overrun them. */
    if (cinfo->quantize_colors ? cinfo->output_components != 1 || cinfo->actual_number_of_colors > 256
                               : cinfo->output_components != 3)
        ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
    describeOutput(cinfo, output);
    return 1;
}

struct quorvex_jpeg_decoder* quorvex_jpeg_decoder_start(const unsigned char* bytes, size_t size,
                                                        struct quorvex_jpeg_output* output, int* started, int* errorCode) {
    struct quorvex_jpeg_decoder* decoder = (struct quorvex_jpeg_decoder*)malloc(sizeof *decoder);
    memset(output, 0, sizeof *output);
    *started = 0;
    *errorCode = 0;
    if (decoder == NULL) return NULL;
    prepareDecoder(decoder, bytes, size);
    *started = startDecoding(decoder, output);
    if (!*started) *errorCode = decoder->error.code;
    return decoder;
}

/* Decodes rows up to `end` (the first one at `first`), and finishes the decompression
 * after the last one. */
static int readRows(struct quorvex_jpeg_decoder* decoder, unsigned char* first, size_t stride, JDIMENSION end) {
    j_decompress_ptr cinfo = &decoder->decompressor;
    JSAMPROW rows[kRowsPerCall];
    const JDIMENSION start = cinfo->output_scanline;
    if (setjmp(decoder->error.landing)) return 0;
    while (cinfo->output_scanline < end) {
        JDIMENSION count = end - cinfo->output_scanline;
        JDIMENSION i;
        if (count > kRowsPerCall) count = kRowsPerCall;
        for (i = 0; i < count; ++i) rows[i] = first + (size_t)(cinfo->output_scanline - start + i) * stride;
        /* Only a suspending source returns no rows; this one never suspends. */
        if (jpeg_read_scanlines(cinfo, rows, count) == 0) ERREXIT(cinfo, JERR_CANT_SUSPEND);
    }
    if (cinfo->output_scanline == cinfo->output_height && !decoder->finished) {
        jpeg_finish_decompress(cinfo);
        decoder->finished = 1;
    }
    return 1;
}

int quorvex_jpeg_decoder_read_rows(struct quorvex_jpeg_decoder* decoder, unsigned char* first, size_t stride, unsigned* rowsDone,
                                   int* errorCode) {
    int finished = readRows(decoder, first, stride, decoder->decompressor.output_height);
    /* Rows are counted only once libjpeg has delivered them whole. */
    *rowsDone = finished ? decoder->decompressor.output_height : decoder->decompressor.output_scanline;
    *errorCode = finished ? 0 : decoder->error.code;
    return finished;
}

int quorvex_jpeg_decoder_read_some(struct quorvex_jpeg_decoder* decoder, unsigned char* first, size_t stride, unsigned count,
                                   unsigned* rowsDone, int* errorCode) {
    j_decompress_ptr cinfo = &decoder->decompressor;
    const JDIMENSION left = cinfo->output_height - cinfo->output_scanline;
    const int read = readRows(decoder, first, stride, cinfo->output_scanline + (count < left ? count : left));
    *rowsDone = cinfo->output_scanline;
    *errorCode = read ? 0 : decoder->error.code;
    return read;
}

long quorvex_jpeg_decoder_warnings(const struct quorvex_jpeg_decoder* decoder) { return decoder->error.manager.num_warnings; }

void quorvex_jpeg_decoder_end(struct quorvex_jpeg_decoder* decoder) {
    if (decoder == NULL) return;
    jpeg_destroy_decompress(&decoder->decompressor);
    free(decoder);
}
